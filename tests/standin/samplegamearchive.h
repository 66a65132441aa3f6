#pragma once
// The downloadable package of a sample game as the platform publishes it: a RAR archive holding
// the run-steps file "veradev.run.dat", a read-me and the game itself, a small program
// "bin/game<id>.sh".  The run steps start it twice on the first start (once with "setup",
// waited for and never again, then with "play") and once ("play") on every later start.  Each
// run appends "<id> <argument>" as a line to "ran-<id>.txt" in the folder named by the
// environment variable TOVI_SAMPLE_GAME_MARKS, or next to the program when it is not set.

#include "standin/samplecatalogue.h"

#include <string>

namespace standin {

inline constexpr char kSampleGameMarksVariable[] = "TOVI_SAMPLE_GAME_MARKS";

std::string SampleGameArchive(const SampleGame& game);
// The game's program as the archive holds it: its path below the install folder ("/" between
// folders) and its bytes.  The feature list and the game's record name this file.
std::string SampleGameProgramPath(const SampleGame& game);
std::string SampleGameProgram(const SampleGame& game);
// The file name under which the game's archive is published and downloaded.
std::string SampleGameArchiveName(const SampleGame& game);

}  // namespace standin
