#include <cstdlib>
#include <mutex>

#include "platform/cd/cd_commands.h"
#include "platform/cd/cd_device.h"
#include "platform/cd/cd_line.h"
#include "platform/cd/cdio/cdio_drive.h"

namespace orbi::cd {

namespace {

std::mutex gFactoryMutex;
CdDeviceFactory gFactory;

}  // namespace

void setCdDeviceFactoryForTesting(CdDeviceFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

std::unique_ptr<CdDevice> openCdDevice() {
  {
    std::lock_guard lock(gFactoryMutex);
    if (gFactory) return gFactory();
  }
  // The drive is looked for at each "open cdaudio", so a drive or image
  // that appears later is found; a missing one fails that command.
  auto openDrive = [](std::string* why) -> std::unique_ptr<CdDrive> {
    const char* named = std::getenv("ORBISONIC_CD_DEVICE");
    // Without a name, "no drive" says it all; a named one says what is wrong.
    return openCdioDrive(named ? named : "", CdioRead::automatic, named && *named ? why : nullptr);
  };
  return std::make_unique<CdCommands>(openDrive, openPulseCdLine());
}

}  // namespace orbi::cd
