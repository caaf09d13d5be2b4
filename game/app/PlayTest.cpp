/*
 * Logs an error and returns 2 whatever string it is given.
 */
#include "game/app/PlayTest.h"

#include "engine/core/log.h"

namespace tavro::PlayTest {

int Run(const std::string&) {
  eng::Log::Error("[PlayTest] the play-through is not in this build yet");
  return 2;
}

}  // namespace tavro::PlayTest
