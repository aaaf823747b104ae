/*
 * Both routing calls do nothing, whatever source name they get.
 */
#include "orbisonic/transport/mixer_stub.h"
namespace orbi {
void RouteMixer(const std::string&) {}
void UnrouteMixer() {}
}  // namespace orbi
