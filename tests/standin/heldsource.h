#pragma once
// The HTTP source of one file, held part-way: until Open() (or for a minute), a request from the
// start gets the first kServedBeforeHold bytes before its connection is cut, and a request for
// later bytes waits.  A download from it is then seen running, part done, however fast the
// machine; Open() lets it finish.

#include "standin/httpserver.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace standin {

class HeldSource {
public:
    static constexpr size_t kServedBeforeHold = 200 * 1024;
    HeldSource(HttpServer& http, const std::string& path, std::string content);
    // A file of several parts held without cuts: a request for bytes before holdFrom is served
    // as asked; one from holdFrom on waits as above (with holdFrom 0, every request waits).
    HeldSource(HttpServer& http, const std::string& path, std::string content, size_t holdFrom);
    ~HeldSource();  // opens
    void Open();
    bool HeldRequestSeen() const;

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool held = false;
    };
    std::shared_ptr<Gate> gate_;
};

}  // namespace standin
