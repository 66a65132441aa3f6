/*
 * Assembles a game's downloadable archive in memory and returns its bytes. The archive, program
 * and data file names come from the game's id, so the record, the run steps and the packed files
 * refer to the same program. The program is a shell script that logs its runs.
 */
#include "standin/samplegamearchive.h"

#include "platform/codepage.h"
#include "standin/rarwriter.h"

namespace standin {

std::string SampleGameArchiveName(const SampleGame& game) {
    return "tovi-game-" + std::to_string(game.id) + ".rar";
}

std::string SampleGameProgramPath(const SampleGame& game) {
    return "bin/game" + std::to_string(game.id) + ".sh";
}

std::string SampleGameProgram(const SampleGame& game) {
    const std::string id = std::to_string(game.id);
    // The ":-" form falls back to the script's own folder when the variable is empty as well as
    // when it is unset. Started with "play", game 42 appends "42 play" to ran-42.txt.
    return "#!/bin/sh\n"
           "# " +
           platform::Utf8FromCp936(game.name) + " (game " + id +
           "), a sample game of the local platform.\n"
           "marks=\"${" +
           kSampleGameMarksVariable +
           ":-$(dirname \"$0\")}\"\n"
           "echo \"" +
           id + " $1\" >> \"$marks/ran-" + id + ".txt\"\n";
}

std::string SampleGameArchive(const SampleGame& game) {
    const std::string id = std::to_string(game.id);
    const std::string name = platform::Utf8FromCp936(game.name);
    // The same file as SampleGameProgramPath, written with backslashes for the ini file; change
    // both together.
    const std::string program = "bin\\game" + id + ".sh";
    // An ini file with Windows line ends, as the platform's packagers write it.
    const std::string runSteps =
        "[runstep]\r\ncount=2\r\n"
        "[step0]\r\nfile=" +
        program +
        "\r\nrunParams=setup\r\nruntimes=1\r\nslient=1\r\nwait=1\r\n"
        "[step1]\r\nfile=" +
        program + "\r\nrunParams=play\r\nruntimes=0\r\nslient=0\r\nwait=0\r\n";
    const std::string readme =
        name + "\n\n这是本地平台的示例游戏。运行时会在 ran-" + id + ".txt 中记下一行。\n";
    // Some bytes of game data, so that the download has more than a few blocks to fetch.
    std::string data(300 * 1024, '\0');
    // Seeding with the id gives a game the same bytes every time. The top byte is taken because
    // the low bits of such a generator repeat after short periods.
    uint32_t seed = game.id;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    using rartest::Entry;
    using rartest::Kind;
    Entry executable{SampleGameProgramPath(game), SampleGameProgram(game)};
    executable.unixMode = 0755;
    return rartest::Rar5({
        Entry{"veradev.run.dat", runSteps},
        Entry{"readme.txt", readme},
        Entry{"bin", {}, Kind::Directory},
        executable,
        Entry{"data", {}, Kind::Directory},
        Entry{"data/game" + id + ".pak", data},
    });
}

}  // namespace standin
