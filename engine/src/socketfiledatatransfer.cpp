#include "socketfiledatatransfer.h"

namespace kestrel {

namespace {

// A server's text as one line for the log: a run of line ends or other control characters
// becomes one blank, trailing blanks go, and a very long text is cut.
std::string OneLine(const std::string& text) {
    constexpr size_t kLongest = 300;
    std::string line;
    for (char c : text.substr(0, kLongest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

bool CSocketFileDataTransfer::HttpCodeIsFinal(int code) {
    return code >= 400 && code < 500 && code != 408 && code != 429;
}

bool CSocketFileDataTransfer::FtpCodeIsFinal(int code) {
    return code >= 500 && code < 600;
}

void CSocketFileDataTransfer::NoteAnswer(const std::string& answer, bool final) {
    std::lock_guard<std::mutex> guard(answerLock_);
    answer_ = OneLine(answer);
    refused_ = final;
}

void CSocketFileDataTransfer::ClearAnswer() {
    std::lock_guard<std::mutex> guard(answerLock_);
    answer_.clear();
    refused_ = false;
}

std::string CSocketFileDataTransfer::Answer() const {
    std::lock_guard<std::mutex> guard(answerLock_);
    return answer_;
}

bool CSocketFileDataTransfer::Refused() const {
    std::lock_guard<std::mutex> guard(answerLock_);
    return refused_;
}

}  // namespace kestrel
