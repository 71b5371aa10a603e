/*
 * One table of request forms serves both jobs here: completeRequestLength finds where a request
 * ends in bytes still arriving, and parseRequest names the form of a finished one and returns its
 * tail. Both walk the rows in order and compare the fixed text first. A new request therefore
 * needs its row, and a new tail or reply shape also needs its case in the switches.
 */
#include "Requests.h"

#include "Commands.h"

#include <cstring>
#include <stdexcept>

namespace modcfg {

namespace {

bool startsWith(const std::string& bytes, const char* text)
{
    // Bytes shorter than the text compare unequal, so a partly received request does not match.
    return bytes.compare(0, std::strlen(text), text) == 0;
}

// Whether what follows a request's text is its whole tail; a write's fields
// are judged when it is parsed.
bool isWhole(RequestTail tail, std::size_t tailLength)
{
    switch (tail) {
    case RequestTail::None: return tailLength == 0;
    case RequestTail::Character: return tailLength == 1;
    case RequestTail::Fields: break;
    }
    return true;
}

} // namespace

const std::vector<RequestForm>& requestForms()
{
    // Static, because ReceivedRequest::form points at these rows and must stay valid after the
    // call.
    static const std::vector<RequestForm> forms = {
        {RequestId::Identify, "identify", kIdentifyRequest, RequestTail::None, ReplyShape::Identity,
         "identify request"},
        {RequestId::ReadParams, "read", kReadParamsRequest, RequestTail::None, ReplyShape::Block, "read request"},
        {RequestId::RestoreDefaults, "restore", kRestoreDefaultsRequest, RequestTail::None, ReplyShape::Ok,
         "restore request"},
        {RequestId::Write, "write", kWritePrefix, RequestTail::Fields, ReplyShape::Ok, "write request"},
        {RequestId::Volume, "volume", kVolumePrefix, RequestTail::Character, ReplyShape::Ok, "volume request"},
    };
    return forms;
}

const RequestForm& requestForm(RequestId id)
{
    for (const RequestForm& form : requestForms()) {
        if (form.id == id)
            return form;
    }
    throw std::logic_error("a request without its row in requestForms()");
}

std::size_t replyBytesOf(ReplyShape reply)
{
    switch (reply) {
    case ReplyShape::Identity: return kIdentityReplyBytes;
    case ReplyShape::Block: return kBlockReplyBytes;
    case ReplyShape::Value: return kValueReplyBytes;
    case ReplyShape::Ok: break;
    }
    return kOkReplyBytes;
}

// The first row whose text begins `pending` decides the result, so a row's text must not begin the
// text of a later row with another meaning.
std::size_t completeRequestLength(const std::string& pending)
{
    for (const RequestForm& form : requestForms()) {
        if (!startsWith(pending, form.text))
            continue;
        const std::size_t textLength = std::strlen(form.text);
        switch (form.tail) {
        case RequestTail::None: return textLength;
        // The text alone gives 0, as the character has yet to arrive.
        case RequestTail::Character: return pending.size() > textLength ? textLength + 1 : 0;
        case RequestTail::Fields: {
            // Searching from behind the text finds the terminator of the fields; the length
            // returned includes it, so nothing of this request stays in front of the next.
            const std::size_t end = pending.find(kWriteTerminator, textLength);
            return end == std::string::npos ? 0 : end + std::strlen(kWriteTerminator);
        }
        }
    }
    return 0;
}

std::optional<ReceivedRequest> parseRequest(const std::string& bytes)
{
    for (const RequestForm& form : requestForms()) {
        if (!startsWith(bytes, form.text))
            continue;
        const std::size_t textLength = std::strlen(form.text);
        // A tail that does not fit, such as an extra byte after a request without one, moves on to
        // the next row; if none fits, the result is nullopt.
        if (isWhole(form.tail, bytes.size() - textLength))
            return ReceivedRequest{&form, bytes.substr(textLength)};
    }
    return std::nullopt;
}

} // namespace modcfg
