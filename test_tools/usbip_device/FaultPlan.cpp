/*
 * Turns the text lines of the control channel into armed faults and hands them out one request at
 * a time. ReadFrom gathers bytes into whole lines, Arm checks each line and appends one Armed
 * entry, and Next walks the entries in arming order, spending a skip or a hit of each entry that
 * matches the request's kind. An entry is erased once its hits run out.
 */
#include "FaultPlan.h"

#include "NumberText.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace pinvale::usbip {
namespace {

// Upper bound for a count N and for K of "after"; a larger number is refused.
constexpr long MAX_COUNT = 1000000;
// Longest delay that can be armed, in milliseconds.
constexpr long MAX_DELAY_MS = 60000;

struct Parsed {
    Fault::Kind kind = Fault::Kind::None;
    std::string target;
    std::vector<std::string> numbers;
    std::string after;  // K of a closing "after K"
    bool afterMalformed = false;
};

// Splits a line into kind, target and the words after them. Only the first "after" is looked for,
// and it and all that follows are cut off the numbers. The line is malformed unless exactly one
// word follows "after": "stall get 2 after 3" gives numbers {2} and after "3", while "stall get
// after" sets afterMalformed.
Parsed Split(std::string_view line)
{
    std::istringstream words{std::string(line)};
    Parsed parsed;
    std::string kind;
    words >> kind >> parsed.target;
    if (kind == "stall") parsed.kind = Fault::Kind::Stall;
    else if (kind == "delay") parsed.kind = Fault::Kind::Delay;
    else if (kind == "short") parsed.kind = Fault::Kind::Short;
    else if (kind == "wrong") parsed.kind = Fault::Kind::Wrong;
    else if (kind == "detach") parsed.kind = Fault::Kind::Detach;
    for (std::string number; words >> number;) parsed.numbers.push_back(number);
    const std::size_t count = parsed.numbers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (parsed.numbers[i] != "after") continue;
        parsed.afterMalformed = i + 2 != count;
        parsed.after = i + 1 < count ? parsed.numbers[i + 1] : "";
        parsed.numbers.resize(i);
        break;
    }
    return parsed;
}

// Which faults take an amount before their count, and on what.
bool TakesAmount(Fault::Kind kind)
{
    return kind == Fault::Kind::Delay || kind == Fault::Kind::Short;
}

// Every kind may hit "get", all but short and wrong may hit "set", and only detach may hit "open"
// or "control".
bool TargetAllowed(Fault::Kind kind, const std::string& target)
{
    if (target == "set") return kind != Fault::Kind::Short && kind != Fault::Kind::Wrong;
    if (target == "get") return true;
    return kind == Fault::Kind::Detach && (target == "open" || target == "control");
}

} // namespace

std::string FaultPlan::Arm(std::string_view line)
{
    const Parsed parsed = Split(line);
    if (parsed.kind == Fault::Kind::None) return "unknown fault";
    if (!TargetAllowed(parsed.kind, parsed.target)) return "this fault cannot hit '" + parsed.target + "'";
    // Delay and short need their amount and may add a count, while the others take at most a
    // count, so the size may fall one short of the most.
    const std::size_t numbers = TakesAmount(parsed.kind) ? 2 : 1;
    if (parsed.numbers.size() > numbers || parsed.numbers.size() + 1 < numbers) return "wrong count of numbers";
    if (parsed.target == "open" && !parsed.numbers.empty()) return "'detach open' takes no number";
    std::optional<long> after = 0;
    // after starts at 0, so a line without "after" lets nothing pass; the assignment inside the
    // condition stores K when it parses.
    if (parsed.afterMalformed || (!parsed.after.empty() && !(after = ParseDigits(parsed.after, 10, MAX_COUNT))))
        return "'after' needs one count at the end";
    // The defaults are a get, anyControl only for "control", K skips and one hit. "control" keeps
    // FeatureGet in on, but anyControl makes Next match any control request.
    Armed armed{{parsed.kind, 0}, TransferKind::FeatureGet, parsed.target == "control", static_cast<int>(*after), 1};
    if (parsed.target == "set") armed.on = TransferKind::FeatureSet;
    if (parsed.target == "open") armed.on = TransferKind::InterruptIn;
    std::size_t next = 0;
    if (TakesAmount(parsed.kind)) {
        // Short answers are capped at 64 bytes.
        const auto amount = ParseDigits(parsed.numbers[next++], 10, parsed.kind == Fault::Kind::Delay ? MAX_DELAY_MS : 64);
        if (!amount) return "bad amount";
        armed.fault.amount = static_cast<int>(*amount);
    }
    // For "detach get 3 after 2" skip becomes 2 + 2 = 4, so the fifth get from now detaches; for
    // "stall get 3" the next three gets stall.
    if (next < parsed.numbers.size()) {
        const auto count = ParseDigits(parsed.numbers[next], 10, MAX_COUNT);
        if (!count || *count == 0) return "bad count";
        // A detach hits once, at the N-th request; the others hit N in a row.
        if (parsed.kind == Fault::Kind::Detach) armed.skip += static_cast<int>(*count) - 1;
        else armed.count = static_cast<int>(*count);
    }
    m_armed.push_back(armed);
    return {};
}

// Drains fd until read reports no data, end of file or an error other than EINTR. Complete lines
// are armed in order, and a trailing fragment waits in m_partialLine for the next call.
void FaultPlan::ReadFrom(int fd)
{
    char chunk[256];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
        if (got > 0) m_partialLine.append(chunk, static_cast<std::size_t>(got));
    }
    for (std::size_t end = m_partialLine.find('\n'); end != std::string::npos; end = m_partialLine.find('\n')) {
        const std::string line = m_partialLine.substr(0, end);
        m_partialLine.erase(0, end + 1);
        const std::string refused = Arm(line);
        if (!refused.empty()) std::fprintf(stderr, "pinvale-usbip: fault '%s' refused: %s\n", line.c_str(), refused.c_str());
    }
}

Fault FaultPlan::Next(TransferKind kind)
{
    // Every kind but InterruptIn counts as a control request for anyControl entries.
    const bool control = kind != TransferKind::InterruptIn;
    for (auto armed = m_armed.begin(); armed != m_armed.end(); ++armed) {
        if (armed->on != kind && !(armed->anyControl && control)) continue;
        // A matching entry that still skips lets this request pass, but a later entry may still
        // hit it.
        if (armed->skip > 0) {
            --armed->skip;
            continue;
        }
        const Fault fault = armed->fault;
        // The erase invalidates the iterator; the return right after it keeps it from being used.
        if (--armed->count == 0) m_armed.erase(armed);
        return fault;
    }
    return {};
}

} // namespace pinvale::usbip
