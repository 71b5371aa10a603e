/*
 * Turns one request text into at most one reply text. Queries are looked up in a map of answers,
 * while changes rewrite that map or the volume and end as OK or refused. The parameter block is
 * itself the ReadParams answer, so a write or a restore shows in the next read with no second copy
 * to keep in step. Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "ModuleBehaviour.h"

#include "Commands.h"
#include "ParamBlock.h"

namespace modcfg::sim {

namespace {

// The values a new module answers with, beside its identity and its block.
const std::map<modcfg::RequestId, std::string>& startValues()
{
    static const std::map<modcfg::RequestId, std::string> values = {};
    return values;
}

} // namespace

ModuleBehaviour::ModuleBehaviour(modcfg::Edition edition) : m_edition(edition), m_answers(startValues())
{
    setIdentity("MR450", "1.07");
    // Runs after the start values are copied, so the default block replaces a ReadParams entry
    // among them.
    RestoreDefaults();
}

std::optional<std::string> ModuleBehaviour::respond(const std::string& request)
{
    const std::optional<modcfg::ReceivedRequest> received = modcfg::parseRequest(request);
    if (!received)
        return std::nullopt;
    const modcfg::RequestForm& form = *received->form;
    if (modcfg::kindOf(form.reply) == modcfg::RequestKind::Change)
        return carryOut(*received) ? modcfg::kOkReply : modcfg::kRefusedReply;
    const auto known = m_answers.find(form.id);
    if (known == m_answers.end())
        return std::nullopt;
    return known->second;
}

std::string ModuleBehaviour::answer(modcfg::RequestId query) const
{
    const auto known = m_answers.find(query);
    return known == m_answers.end() ? std::string() : known->second;
}

void ModuleBehaviour::setIdentity(const std::string& model, const std::string& version)
{
    setAnswer(modcfg::RequestId::Identify, modcfg::formatIdentity({model, version}));
}

void ModuleBehaviour::RestoreDefaults()
{
    modcfg::ParamBlock block(m_edition);
    modcfg::BuildDefaultBlock(block);
    setBlock(block.bytes());
}

bool ModuleBehaviour::carryOut(const modcfg::ReceivedRequest& request)
{
    switch (request.form->id) {
    case modcfg::RequestId::RestoreDefaults: RestoreDefaults(); return true;
    // parseWriteRequest() takes the whole request, so the form's fixed text and the tail are
    // joined again.
    case modcfg::RequestId::Write: return storeWrite(request.form->text + request.tail);
    case modcfg::RequestId::Volume: m_volume = request.tail; return true;
    default: return false; // a change this module cannot carry out
    }
}

bool ModuleBehaviour::storeWrite(const std::string& request)
{
    const std::optional<modcfg::WriteValues> values = modcfg::parseWriteRequest(request);
    if (!values)
        return false;
    // Starts from the block served now, so values the write does not carry stay; a request that
    // fails to parse has already returned and changed nothing.
    std::string block = this->block();
    modcfg::storeWriteValues(block, m_edition, *values);
    setBlock(block);
    return true;
}

} // namespace modcfg::sim
