// kestrane_app: Kestrane as a program of its own, on the sound server or the audio interface
// that its Preferences name. It takes no command-line arguments and runs once per user; the
// start-up and shutdown order is AppMain's (framework/app/app_main.h).
#include "framework/app/app_main.h"
#include "framework/plugin/creation_lock.h"
#include "plugin/corvalis.h"

int main() { return iplug::AppMain("Kestrane", &iplug::MakePlug<Corvalis, const iplug::InstanceInfo&>); }
