#include "orbisonic/window/startup.h"

int main(int argc, char** argv) { return orbi::runOrbisonic(argc, argv); }
