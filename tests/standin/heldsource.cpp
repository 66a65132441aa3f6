/*
 * Each constructor routes one file on the HTTP server with a handler that consults a shared gate.
 * While the gate is shut, the handler either cuts the answer short or sleeps on the gate's
 * condition variable; once it is open, requests get the whole content, which the server slices by
 * range. Open() sets the flag under the mutex and wakes the sleepers, and HeldRequestSeen() lets a
 * test learn that a request has reached the gate.
 */
#include "standin/heldsource.h"

#include "platform/numberparse.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

namespace standin {

HeldSource::HeldSource(HttpServer& http, const std::string& path, std::string content)
    : gate_(std::make_shared<Gate>()) {
    // The server may outlive this object: its handler keeps the gate.
    http.Route(path, [gate = gate_, content = std::move(content)](const HttpRequest& request) {
        const std::string range = request.Header("Range").value_or("");
        // A missing Range and "bytes=0-99" both count as a start from the beginning;
        // "bytes=204800-" does not.
        const bool fromStart = range.empty() || range.rfind("bytes=0-", 0) == 0;
        {
            std::unique_lock lock(gate->mutex);
            if (!gate->open && request.method == "GET" && fromStart) {
                // The first part of the file, then the connection ends as a cut line does.
                const size_t size = content.size();
                // The head still announces the full size, so a client given 204800 bytes of a
                // 300000-byte file knows that 95200 are lacking and can ask for them.
                const size_t sent = std::min(size, kServedBeforeHold);
                return HttpResponse::Raw(
                    "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Range: bytes "
                    "0-" +
                    std::to_string(size - 1) + "/" + std::to_string(size) +
                    "\r\nContent-Length: " + std::to_string(size) +
                    "\r\nConnection: close\r\n\r\n" + content.substr(0, sent));
            }
            if (!fromStart) {
                // The rest waits for the gate.
                gate->held = true;
                // Waiting releases the mutex, so Open() and other requests can take it meanwhile.
                // After a minute the request is answered even with the gate shut.
                gate->opened.wait_for(lock, std::chrono::minutes(1), [&] { return gate->open; });
            }
        }
        HttpResponse response = HttpResponse::Text(200, content, "application/octet-stream");
        response.rangeable = true;
        return response;
    });
}

HeldSource::HeldSource(HttpServer& http, const std::string& path, std::string content,
                       size_t holdFrom)
    : gate_(std::make_shared<Gate>()) {
    http.Route(path, [gate = gate_, content = std::move(content),
                      holdFrom](const HttpRequest& request) {
        const std::string range = request.Header("Range").value_or("");
        const uint64_t start =
            range.rfind("bytes=", 0) == 0
                ? platform::ParseInteger<uint64_t>(std::string_view(range).substr(6)).value_or(0)
                : 0;
        // With holdFrom 1000, a range starting at 999 passes at once and one starting at 1000
        // waits. A request without a Range starts at 0.
        if (start >= holdFrom) {
            std::unique_lock lock(gate->mutex);
            if (!gate->open) {
                gate->held = true;
                gate->opened.wait_for(lock, std::chrono::minutes(1), [&] { return gate->open; });
            }
        }
        HttpResponse response = HttpResponse::Text(200, content, "application/octet-stream");
        response.rangeable = true;
        return response;
    });
}

// Stopping the server does not wake a handler asleep at the gate, yet joins its thread; opening
// here spares that wait.
HeldSource::~HeldSource() {
    Open();
}

void HeldSource::Open() {
    {
        std::lock_guard lock(gate_->mutex);
        // Set under the mutex, so a handler between testing the flag and falling asleep cannot
        // miss the wake-up.
        gate_->open = true;
    }
    gate_->opened.notify_all();
}

bool HeldSource::HeldRequestSeen() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->held;
}

}  // namespace standin
