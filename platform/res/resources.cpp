// FindResourceW and its partners over the loaded modules. LoadResource
// hands out the resource's bytes themselves; nothing is ever unloaded or
// needs freeing.
#include "platform/res/resources.h"

#include "platform/kernel/kernel.h"
#include "platform/res/module.h"

using ce::res::ResourceId;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  const ce::res::Module* found = ce::res::ModuleFor(module);
  std::optional<ResourceId> typeId = ResourceId::FromPointer(type);
  std::optional<ResourceId> nameId = ResourceId::FromPointer(name);
  if (!found || !typeId || !nameId) {
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (const ce::res::Resource* resource = found->Lookup(*typeId, *nameId)) {
    return ce::res::ResourceHandle(module, resource);
  }
  bool typeKnown = false;
  for (const ce::res::Resource& resource : found->resources())
    typeKnown = typeKnown || resource.type == *typeId;
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const ce::res::Resource* found = ce::res::ResourceFor(module, resource);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The bytes are read-only in fact; the classic signature hands them out as
  // a plain pointer.
  return const_cast<std::byte*>(found->data.data());
}

LPVOID LockResource(HGLOBAL data) {
  return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const ce::res::Resource* found = ce::res::ResourceFor(module, resource);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(found->data.size());
}
