// Faults that a test arms in the virtual device while it runs, one text line
// each over the device's control channel (a FIFO, --control):
//   stall set|get [N]        the next N feature sets or gets are stalled
//   delay set|get MS [N]     the next N are answered MS milliseconds late; one
//                            that the host unlinks first is never answered
//   short get BYTES [N]      the next N gets are answered with BYTES bytes
//   wrong get [N]            the next N gets are answered with the reply that
//                            would have come next (a value request's get with
//                            a state reply)
//   detach open              the device leaves the bus when the host starts
//                            polling its interrupt endpoint (a hidraw open)
//   detach set|get|control [N]  it leaves the bus in place of answering the
//                            N-th feature set, get or control request from now
// N is 1 when left out. Any line may end in "after K": the first K requests
// that the fault would hit pass untouched (those of a search that opens the
// device, say).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pinvale::usbip {

enum class TransferKind { FeatureSet, FeatureGet, OtherControl, InterruptIn };

struct Fault {
    enum class Kind { None, Stall, Delay, Short, Wrong, Detach };
    Kind kind = Kind::None;
    // Milliseconds of a delay, bytes of a short answer.
    int amount = 0;
};

class FaultPlan {
public:
    // Arms what one line asks for; an empty text, or the reason the line was
    // refused.
    std::string Arm(std::string_view line);
    // Reads the lines that have come in on `fd` (non-blocking) and arms
    // them; a refused line is reported on stderr.
    void ReadFrom(int fd);
    // What happens to this request; an armed fault that it uses up is gone.
    Fault Next(TransferKind kind);

private:
    struct Armed {
        Fault fault;
        TransferKind on;
        bool anyControl;  // "detach control": counts every control request
        int skip;         // requests to let pass before the first hit
        int count;        // hits left
    };
    std::vector<Armed> m_armed;
    std::string m_partialLine;
};

} // namespace pinvale::usbip
