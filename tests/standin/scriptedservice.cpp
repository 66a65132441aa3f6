/*
 * Answers service requests under scripted faults. Start() installs Handle as the datagram
 * service's handler; Handle picks a fault and an answerer under the mutex, builds the message,
 * distorts it as the fault says and encodes it into datagrams. The helpers read and write the
 * little-endian fields of those messages.
 */
#include "standin/scriptedservice.h"

#include "standin/servicedatagram.h"

namespace standin {

uint16_t CommandOf(const ServiceRequest& request) {
    return U16At(request.message, 0);
}

// A field cut short reads as 0, not as a partial value. The bytes 2A 01 00 00 give 298, but 2A 01
// 00 alone gives 0.
uint32_t U32At(const std::string& message, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i >= message.size()) return 0;
        v |= uint32_t(static_cast<unsigned char>(message[offset + i])) << (8 * i);
    }
    return v;
}

uint16_t U16At(const std::string& message, size_t offset) {
    if (offset + 2 > message.size()) return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(message[offset]) |
                                 (static_cast<unsigned char>(message[offset + 1]) << 8));
}

MessageWriter& MessageWriter::U8(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}
MessageWriter& MessageWriter::U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}
MessageWriter& MessageWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}
MessageWriter& MessageWriter::Bytes(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}
// The length includes the closing NUL: result 0 with "abc" gives 00, 04 00, 61 62 63, 00. The
// 16-bit field limits the text to 65534 bytes.
MessageWriter& MessageWriter::TextTail(uint8_t result, const std::string& text) {
    U8(result).U16(static_cast<uint16_t>(text.size() + 1)).Bytes(text);
    return U8(0);
}

ScriptedService::~ScriptedService() {
    Stop();
}

bool ScriptedService::Start(uint16_t port) {
    // The handler captures this, so the service has to be stopped before the object is gone.
    service_.SetHandler([this](const ServiceRequest& request) { return Handle(request); });
    return service_.Start(port);
}

void ScriptedService::Stop() {
    service_.Stop();
}

std::string ScriptedService::HostPort() const {
    return "127.0.0.1:" + std::to_string(port());
}

void ScriptedService::ScriptFaults(std::vector<ReplyFault> faults) {
    // Appends, so faults left from an earlier call are used first.
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.insert(scripted_.end(), faults.begin(), faults.end());
}

void ScriptedService::SetStandingFault(ReplyFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    standing_ = fault;
}

void ScriptedService::SetAnswer(uint16_t command, Answerer answerer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier entry for the command. Storing an empty function brings back the
    // service's own Answer.
    answers_[command] = std::move(answerer);
}

std::vector<ServiceRequest> ScriptedService::RequestsWithCommand(uint16_t command) const {
    std::vector<ServiceRequest> found;
    for (ServiceRequest& request : service_.Requests())
        if (CommandOf(request) == command) found.push_back(std::move(request));
    return found;
}

ServiceReply ScriptedService::Handle(const ServiceRequest& request) {
    ReplyFault fault;
    Answerer answerer;
    {
        // The answerer is copied out and called after the lock is released, so it may itself call
        // SetAnswer or ScriptFaults without deadlock. The fault is used up even if no answer
        // follows.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!scripted_.empty()) {
            fault = scripted_.front();
            scripted_.pop_front();
        } else {
            fault = standing_;
        }
        if (auto it = answers_.find(CommandOf(request)); it != answers_.end())
            answerer = it->second;
    }
    ServiceReply reply;
    if (fault.drop) return reply;
    // When an answerer returns nullopt, nothing is sent; Answer is not tried as well.
    std::optional<std::string> message = answerer ? answerer(request) : Answer(request);
    if (!message) return reply;
    // The code overwrites the first two bytes, low byte first: 0x0102 is stored as 02 01. A
    // shorter message is left alone.
    if (fault.code && message->size() >= 2) {
        (*message)[0] = static_cast<char>(*fault.code);
        (*message)[1] = static_cast<char>(*fault.code >> 8);
    }
    // Only pads with zeros; a message already that long or longer keeps its size.
    if (fault.fragments > 1 && message->size() < fault.fragments * kServicePieceSize)
        message->resize(fault.fragments * kServicePieceSize, '\0');
    const uint64_t id = fault.wrongId ? request.id + 1000000 : request.id;
    reply.datagrams = EncodeServiceMessage(*message, id);
    reply.delayMs = fault.delayMs;
    return reply;
}

}  // namespace standin
