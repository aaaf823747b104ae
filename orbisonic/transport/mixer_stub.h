// Until the mixer layer lands: routing does nothing.
#pragma once
#include <string>
namespace orbi {
void RouteMixer(const std::string& source);
void UnrouteMixer();
}  // namespace orbi
