// Walks the short and long items of a report descriptor (HID 1.11, 6.2.2).
#include "ReportDescriptor.h"

#include <algorithm>
#include <array>

namespace pinvale::hid {

namespace {

// Only this exact prefix starts a long item; every other byte is read as a short item's prefix.
constexpr std::uint8_t LONG_ITEM_PREFIX = 0xFE;
constexpr std::uint8_t TYPE_MAIN = 0;
constexpr std::uint8_t TYPE_GLOBAL = 1;
constexpr std::uint8_t TAG_FEATURE = 0xB;
constexpr std::uint8_t TAG_REPORT_SIZE = 0x7;
constexpr std::uint8_t TAG_REPORT_ID = 0x8;
constexpr std::uint8_t TAG_REPORT_COUNT = 0x9;
constexpr std::uint8_t TAG_PUSH = 0xA;
constexpr std::uint8_t TAG_POP = 0xB;

// Linux keeps 4 pushed states; Windows accepts more. 16 leaves room for
// unusual but valid descriptors while bounding the work and the memory.
constexpr std::size_t MAX_PUSH_DEPTH = 16;
// The largest allowed report, 65535 bytes, in bits, so Length's cast to 16 bits never truncates:
// 524280 bits round to 65535 bytes.
constexpr std::uint64_t MAX_REPORT_BITS = 0xFFFFull * 8;

// The only globals that Push saves and Pop restores here; other global and local items are
// skipped.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

struct ShortItem {
    std::uint8_t type;
    std::uint8_t tag;
    std::uint32_t value; // little-endian data, unsigned
};

// Assembles up to four bytes, low byte first, e.g. {0x10, 0x02} gives 0x0210; an empty span gives
// 0.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

class FeatureLengthParser {
public:
    FeatureLengthResult Run(std::span<const std::uint8_t> descriptor)
    {
        std::size_t offset = 0;
        while (offset < descriptor.size()) {
            const std::uint8_t prefix = descriptor[offset];
            if (prefix == LONG_ITEM_PREFIX) {
                // bDataSize, bLongItemTag, then the data: nothing we use.
                if (descriptor.size() - offset < 3) return Fail(DescriptorStatus::Truncated);
                // Three header bytes (prefix, bDataSize, bLongItemTag) plus up to 255 data bytes.
                const std::size_t itemSize = 3 + std::size_t{descriptor[offset + 1]};
                if (descriptor.size() - offset < itemSize) return Fail(DescriptorStatus::Truncated);
                offset += itemSize;
                continue;
            }
            // Size code 3 means four data bytes, not three; e.g. prefix 0x75 has code 1, so one
            // data byte follows.
            const std::size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
            // The loop keeps offset below the size, so this subtraction cannot wrap.
            if (descriptor.size() - offset - 1 < dataSize) return Fail(DescriptorStatus::Truncated);
            // Type comes from prefix bits 2 and 3, tag from bits 4 to 7: 0x75 is global tag 7,
            // Report Size.
            const ShortItem item{static_cast<std::uint8_t>((prefix >> 2) & 0x3),
                                 static_cast<std::uint8_t>(prefix >> 4),
                                 LittleEndian(descriptor.subspan(offset + 1, dataSize))};
            if (const DescriptorStatus status = Apply(item); status != DescriptorStatus::Ok) return Fail(status);
            offset += 1 + dataSize;
        }
        return {DescriptorStatus::Ok, Length()};
    }

private:
    static FeatureLengthResult Fail(DescriptorStatus status) { return {status, 0}; }

    DescriptorStatus Apply(const ShortItem& item)
    {
        // Input, Output and Collection main items and all local items fall through unchanged.
        if (item.type == TYPE_MAIN && item.tag == TAG_FEATURE) return AddFeatureItem();
        if (item.type != TYPE_GLOBAL) return DescriptorStatus::Ok;
        switch (item.tag) {
        case TAG_REPORT_SIZE: m_state.reportSize = item.value; break;
        case TAG_REPORT_COUNT: m_state.reportCount = item.value; break;
        case TAG_REPORT_ID:
            // IDs 1 to 255 index m_bits; a Report ID item of 0 is rejected.
            if (item.value == 0 || item.value >= m_bits.size()) return DescriptorStatus::InvalidReportId;
            m_state.reportId = item.value;
            break;
        case TAG_PUSH:
            // A seventeenth nested Push fails instead of writing past the stack.
            if (m_depth == m_stack.size()) return DescriptorStatus::PushTooDeep;
            m_stack[m_depth++] = m_state;
            break;
        case TAG_POP:
            if (m_depth == 0) return DescriptorStatus::PopWithoutPush;
            m_state = m_stack[--m_depth];
            break;
        default: break;
        }
        return DescriptorStatus::Ok;
    }

    DescriptorStatus AddFeatureItem()
    {
        // Feature items before any Report ID item count under ID 0.
        std::uint64_t& bits = m_bits[m_state.reportId];
        // E.g. Report Size 8 and Report Count 8 give 8 + 64 = 72 bits, 9 bytes.
        if (bits == 0) bits = 8; // the report ID byte, counted also for ID 0
        // Both factors are below 2^32, so the product fits; the running sum is
        // kept below MAX_REPORT_BITS, so it cannot wrap either.
        bits += std::uint64_t{m_state.reportSize} * m_state.reportCount;
        return bits > MAX_REPORT_BITS ? DescriptorStatus::ReportTooLong : DescriptorStatus::Ok;
    }

    std::uint16_t Length() const
    {
        // The largest count over all IDs decides; with no Feature item all are 0, giving length 0.
        const std::uint64_t bits = *std::max_element(m_bits.begin(), m_bits.end());
        // Rounds up to whole bytes: 8 + 8 + 3 = 19 bits gives 3 bytes.
        return static_cast<std::uint16_t>((bits + 7) / 8);
    }

    GlobalState m_state;
    std::array<GlobalState, MAX_PUSH_DEPTH> m_stack{};
    std::size_t m_depth = 0;
    std::array<std::uint64_t, 256> m_bits{}; // 0: no Feature item with this ID yet
};

} // namespace

FeatureLengthResult ComputeFeatureReportLength(std::span<const std::uint8_t> descriptor)
{
    // A fresh parser per call, so nothing carries over from one descriptor to the next.
    return FeatureLengthParser().Run(descriptor);
}

} // namespace pinvale::hid
