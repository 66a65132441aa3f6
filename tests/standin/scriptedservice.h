#pragma once
// The common part of the stand-in's game-info, statistics and analysis services: a datagram
// service on loopback that answers each request from what the derived service knows, through a
// script of faults, and records everything it got.
//
// Faults are taken one per request (send-only requests included) in the order they were
// scripted; once the script is used up, the standing fault applies (none by default).

#include "standin/datagramservice.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct ReplyFault {
    int delayMs = 0;               // wait this long before answering
    bool drop = false;             // no answer
    bool wrongId = false;          // answer under another message id
    std::optional<uint16_t> code;  // answer with this reply code instead
    unsigned fragments = 0;        // > 1: pad the answer and send it as this many fragments

    static ReplyFault Delay(int ms) {
        ReplyFault f;
        f.delayMs = ms;
        return f;
    }
    static ReplyFault Drop() {
        ReplyFault f;
        f.drop = true;
        return f;
    }
    static ReplyFault WrongId() {
        ReplyFault f;
        f.wrongId = true;
        return f;
    }
    static ReplyFault Code(uint16_t code) {
        ReplyFault f;
        f.code = code;
        return f;
    }
    static ReplyFault Fragments(unsigned n) {
        ReplyFault f;
        f.fragments = n;
        return f;
    }
};

// The command code of a request (its first two bytes), 0 when it has none.
uint16_t CommandOf(const ServiceRequest& request);
// Little-endian fields of a request or reply message; 0 past its end.
uint32_t U32At(const std::string& message, size_t offset);
uint16_t U16At(const std::string& message, size_t offset);

// Builds a reply message field by field.
class MessageWriter {
public:
    MessageWriter& U8(uint8_t v);
    MessageWriter& U16(uint16_t v);
    MessageWriter& U32(uint32_t v);
    MessageWriter& Bytes(const std::string& bytes);
    // The usual text reply tail: result byte, 16-bit length, the text and a NUL.
    MessageWriter& TextTail(uint8_t result, const std::string& text);
    std::string str() const { return bytes_; }

private:
    std::string bytes_;
};

class ScriptedService {
public:
    // Builds the answer message to a request; nullopt: no answer.
    using Answerer = std::function<std::optional<std::string>(const ServiceRequest&)>;

    ScriptedService() = default;
    virtual ~ScriptedService();  // Stop()
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t port() const { return service_.port(); }
    std::string HostPort() const;  // "127.0.0.1:<port>"

    void ScriptFaults(std::vector<ReplyFault> faults);
    void SetStandingFault(ReplyFault fault);
    // Replaces the service's own answer to one command.
    void SetAnswer(uint16_t command, Answerer answerer);

    std::vector<ServiceRequest> Requests() const { return service_.Requests(); }
    std::vector<ServiceRequest> RequestsWithCommand(uint16_t command) const;
    std::vector<std::string> ReceivedDatagrams() const { return service_.ReceivedDatagrams(); }
    bool WaitForRequests(size_t count, int timeoutMs) const {
        return service_.WaitForRequests(count, timeoutMs);
    }

protected:
    // The service's own answer; runs on the service's thread, one request at a time.
    virtual std::optional<std::string> Answer(const ServiceRequest& request) = 0;

private:
    ServiceReply Handle(const ServiceRequest& request);

    DatagramService service_;
    mutable std::mutex mutex_;  // guards the script
    std::deque<ReplyFault> scripted_;
    ReplyFault standing_;
    std::map<uint16_t, Answerer> answers_;
};

}  // namespace standin
