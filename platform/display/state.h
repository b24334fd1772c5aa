// The platform's state as one line of JSON, for the headless `state`
// command.
#pragma once

#include <string>

namespace ce::display {

std::string DescribeState();

}  // namespace ce::display
