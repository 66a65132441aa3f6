// Stands in for the client when the bridge starts it: writes its working folder and then each
// argument, one per line, into "launched.txt" in that folder (through a temporary file, so a
// reader sees all of it or nothing).

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 1;
    std::string text = std::string(cwd) + "\n";
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    std::FILE* file = std::fopen("launched.txt.tmp", "wb");
    if (!file) return 1;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) return 1;
    return std::rename("launched.txt.tmp", "launched.txt") == 0 ? 0 : 1;
}
