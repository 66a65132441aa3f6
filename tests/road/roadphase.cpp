/*
 * Runs this same executable as a child with a merged environment, then collects its exit status
 * once and keeps it for later calls.
 */
#include "roadphase.h"

#include "clientfixture.h"

#include <signal.h>
#include <unistd.h>

#include <vector>

namespace road {

Phase::Phase(const std::string& root, const std::string& name,
             const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> variables = environment;
    variables[kPhaseVariable] = name;
    variables[kRootVariable] = root;
    std::vector<std::string> entries;
    for (const auto& [variable, value] : variables) entries.push_back(variable + "=" + value);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Compares only the name before '=', so an inherited "TOVI_ROAD_PHASE=x" is dropped in
        // favour of the new value.
        if (!variables.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    // These pointers lead into entries, which must not change from here on.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
}

bool Phase::Ended() {
    return WaitExit(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> Phase::WaitExit(std::chrono::milliseconds limit) {
    // A child can be reaped only once, hence the stored status.
    if (!status_ && pid_ > 0) status_ = uitest::WaitForExit(pid_, limit);
    return status_;
}

void Phase::Kill() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(30));
}

}  // namespace road
