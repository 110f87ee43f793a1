// A painter that keeps what it was asked to draw, for the plot's tests.
#pragma once

#include "PlotPainter.h"

#include <optional>
#include <string>
#include <vector>

// Stands in for the plot's real painter: it draws nothing and appends each call's arguments to the
// public vectors below, in call order, so a test can read back afterwards what the plot asked for.
struct RecordingPainter final : pinvale::console::PlotPainter {
    struct Fill {
        pinvale::console::PlotRect rect;
        pinvale::console::PlotColour colour;
    };
    struct Line {
        pinvale::console::PlotLine line;
        pinvale::console::PlotColour colour;
    };
    struct Text {
        pinvale::console::PlotRect box;
        pinvale::console::TextAlign align;
        pinvale::console::PlotColour colour;
        std::string text;
    };

    void FillRect(const pinvale::console::PlotRect& rect, pinvale::console::PlotColour colour) override
    {
        fills.push_back({rect, colour});
    }
    void DrawLines(std::span<const pinvale::console::PlotLine> drawn, pinvale::console::PlotColour colour) override
    {
        // A batch is split into one entry per segment, each with the batch's colour, so a test can
        // look for a single segment whichever way the plot grouped its segments into calls.
        for (const auto& line : drawn) lines.push_back({line, colour});
    }
    void WriteText(const pinvale::console::PlotRect& box, pinvale::console::TextAlign align,
                  pinvale::console::PlotColour colour, std::string_view text) override
    {
        // The text is copied into a std::string because the string_view only has to stay valid for
        // the duration of the call.
        texts.push_back({box, align, colour, std::string(text)});
    }
    void ScrollLeft(int columns) override { scrolls.push_back(columns); }
    bool Exposed(const pinvale::console::PlotRect& rect) const override
    {
        // With no exposed rectangle every area counts as exposed. Otherwise only areas that
        // intersect it count, which lets a test check that painting outside the exposed part is
        // skipped.
        return !exposed || exposed->Intersects(rect);
    }

    // The text drawn that starts with `prefix`, if any.
    const Text* TextStarting(const std::string& prefix) const
    {
        for (const Text& text : texts) {
            // rfind with position 0 can only match at the very start, so this is a starts-with
            // test. The first matching text in drawing order wins.
            if (text.text.rfind(prefix, 0) == 0) return &text;
        }
        return nullptr;
    }
    // Assigning a painter built from the same exposed area empties all four logs but keeps the
    // exposure, so one painter can be reused across several paints.
    void Clear() { *this = RecordingPainter{exposed}; }

    RecordingPainter() = default;
    explicit RecordingPainter(std::optional<pinvale::console::PlotRect> only) : exposed(only) {}

    std::optional<pinvale::console::PlotRect> exposed;  // none: everything
    std::vector<Fill> fills;
    std::vector<Line> lines;
    std::vector<Text> texts;
    std::vector<int> scrolls;
};
