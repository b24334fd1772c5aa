// Linked with one layer and the layers below it only, into a shared object
// that may leave nothing undefined: a call up the layers fails to link.
