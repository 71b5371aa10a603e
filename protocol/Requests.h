#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace modcfg {

// What an exchange does to the module.
enum class RequestKind {
    Query, // changes nothing: may be repeated when no reply comes, and interrupted
    Change // changes the module: sent once, and once sent its reply is awaited
};

// The requests the module knows.
enum class RequestId { Identify, ReadParams, RestoreDefaults, Write, Volume };

// What follows a request's fixed text on the line.
enum class RequestTail {
    None,      // nothing: "AAFAA"
    Character, // one character: the volume level of "AAFA43"
    Fields     // the write's fields, up to and with kWriteTerminator
};

// What the module answers a request with (before the closing CR LF).
enum class ReplyShape {
    Identity, // "<model>_VER<version>"
    Block,    // the parameter block, 299 or 301 bytes
    Value,    // one value as a short line of printable text
    Ok        // "OK" once carried out; "ERR" when refused
};

// One request the module knows: the module's side (the simulator) and the
// tool's side read it from here.
struct RequestForm {
    RequestId id;
    const char* name; // "identify", as logs name it
    const char* text; // the fixed text, or what the tail follows
    RequestTail tail;
    ReplyShape reply;
    const char* what; // how messages name it: "identify request"
};

// Every request, one row each.
const std::vector<RequestForm>& requestForms();
const RequestForm& requestForm(RequestId id);

// A request answered "OK" changes the module; any other reads from it.
constexpr RequestKind kindOf(ReplyShape reply)
{
    return reply == ReplyShape::Ok ? RequestKind::Change : RequestKind::Query;
}

// The most bytes a reply of this shape has, its CR LF included.
std::size_t replyBytesOf(ReplyShape reply);

// How many bytes at the start of `pending` make one complete request: a
// fixed text as soon as it is there, a tail once it is whole. 0 while they
// do not (yet) begin with a known request.
std::size_t completeRequestLength(const std::string& pending);

// A request as the module receives it: its form and what follows the form's
// text. A write's fields are read with parseWriteRequest.
struct ReceivedRequest {
    const RequestForm* form = nullptr;
    std::string tail;
};
// The form of `bytes`: a fixed text exactly, a volume level of one
// character, or anything that begins with the write's text (a write that
// cannot be parsed is still a write, and refused). Nothing for the rest.
std::optional<ReceivedRequest> parseRequest(const std::string& bytes);

} // namespace modcfg
