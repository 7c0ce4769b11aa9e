/*
 * Builds the table of controls and, from it, the Tab order, then converts the table's twips to
 * pixels. The Tab order is a list of indices into the table, so it holds only for the table it was
 * built from; both are made at first use and stay constant afterwards. Callers get const
 * references to the two tables and pass single controls, with a scale, to the conversion
 * functions, which keep no state.
 */
#include "window/layout.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace layout {
namespace {

// The prefix and the number; QString::arg would parse its pattern for every name.
QString numbered(const QString& prefix, int number) {
    return prefix + QString::number(number);
}

// One line a control, in the columns of the layout tables: name, role, text, left and top,
// width and height (twips), font size (points; none: the window's font), bold, tooltip; then
// the name a screen reader speaks.
std::vector<Control> buildControls() {
    // A line of the table may leave members out, which then keep their defaults, but C++20 wants
    // the designated members in the order Control declares them.
    std::vector<Control> controls;
    controls.reserve(2 + 5 * kRowCount + 8); // the headings, the rows, the bottom bar
    // clang-format off
    controls.insert(controls.end(), {
        {.name = u"Label21"_s, .role = Role::Heading, .text = u"Rättstavningsord"_s, .left = 120,  .top = 0, .width = 3135, .height = 255, .fontSize = 9.75, .accessibleName = u"Rättstavningsord"_s},
        {.name = u"Label22"_s, .role = Role::Heading, .text = u"Skriv kolumn"_s,     .left = 4440, .top = 0, .width = 2775, .height = 255, .fontSize = 9.75, .accessibleName = u"Skriv kolumn"_s},
    });
    // clang-format on

    // The text boxes of row k have their top edge at 315 + 360 × (k − 1), the buttons and the
    // mark at 360 × k.
    for (int k = 1; k <= kRowCount; ++k) {
        // Row 20 puts its boxes at 315 + 360 × 19 = 7155 and its mark at 7200 to 7530, just above
        // the counters at 7620. A 21st row would have boxes from 7515 to 7845 and run into the
        // bottom bar, and its word box would be named Text21, as row 1's answer box already is.
        const int boxTop = 315 + 360 * (k - 1);
        const int buttonTop = 360 * k;
        const int checkNumber = k == 1 ? 1 : k + 1; // see layout.h
        // clang-format off
        controls.insert(controls.end(), {
            {.name = numbered(u"Text"_s, k),              .role = Role::WordBox,         .row = k,                         .left = 120,  .top = boxTop,    .width = 3135, .height = 330, .fontSize = 9.75,               .accessibleName = numbered(u"Ord "_s, k)},
            {.name = numbered(u"Cmdvisa"_s, k),           .role = Role::ShowAgainButton, .row = k, .text = u"Visa igen"_s, .left = 3360, .top = buttonTop, .width = 975,  .height = 255,                                 .accessibleName = numbered(u"Visa igen, rad "_s, k)},
            {.name = numbered(u"Text"_s, k + 20),         .role = Role::AnswerBox,       .row = k,                         .left = 4440, .top = boxTop,    .width = 2775, .height = 330, .fontSize = 9.75,               .accessibleName = numbered(u"Svar "_s, k)},
            {.name = numbered(u"Command"_s, checkNumber), .role = Role::CheckButton,     .row = k, .text = u"Rätta"_s,     .left = 7440, .top = buttonTop, .width = 735,  .height = 255,                                 .accessibleName = numbered(u"Rätta, rad "_s, k)},
            {.name = numbered(u"Label"_s, k),             .role = Role::Mark,            .row = k,                         .left = 8400, .top = buttonTop, .width = 1215, .height = 330, .fontSize = 12,   .bold = true, .accessibleName = numbered(u"Resultat, rad "_s, k)},
        });
        // clang-format on
    }

    // clang-format off
    controls.insert(controls.end(), {
        {.name = u"Command22"_s, .role = Role::StartOverButton, .text = u"Börja Om"_s,   .left = 120,  .top = 7680, .width = 1455, .height = 375, .fontSize = 13.5,               .toolTip = u"Tryck här för att skriva orden igen LYCKA TILL"_s,         .accessibleName = u"Börja om"_s},
        {.name = u"Command23"_s, .role = Role::NewWordsButton,  .text = u"Nya ord"_s,    .left = 1680, .top = 7680, .width = 1215, .height = 375, .fontSize = 12,                 .toolTip = u"Tryck här för att kunna skriva in nya rättstavningsord"_s, .accessibleName = u"Nya ord"_s},
        {.name = u"Command24"_s, .role = Role::SaveWordsButton, .text = u"Spara ord"_s,  .left = 3000, .top = 7680, .width = 1215, .height = 375, .fontSize = 12,                 .toolTip = u"Tryck här för att spara inskrivna ord"_s,                  .accessibleName = u"Spara ord"_s},
        {.name = u"Label23"_s,   .role = Role::CounterCaption,  .text = u"ANTAL RÄTT"_s, .left = 4320, .top = 7680, .width = 1455, .height = 255, .fontSize = 9.75, .bold = true,                                                                         .accessibleName = u"Antal rätt"_s},
        {.name = u"txtratt"_s,   .role = Role::CorrectCounter,  .text = u"0"_s,          .left = 5880, .top = 7620, .width = 495,  .height = 360, .fontSize = 9.75,                                                                                       .accessibleName = u"Antal rätt"_s},
        {.name = u"Label24"_s,   .role = Role::CounterCaption,  .text = u"ANTAL FEL"_s,  .left = 6480, .top = 7680, .width = 1335, .height = 255, .fontSize = 9.75, .bold = true,                                                                         .accessibleName = u"Antal fel"_s},
        {.name = u"txtfel"_s,    .role = Role::ErrorCounter,    .text = u"0"_s,          .left = 7800, .top = 7620, .width = 495,  .height = 360, .fontSize = 9.75,                                                                                       .accessibleName = u"Antal fel"_s},
        {.name = u"Command2"_s,  .role = Role::QuitButton,      .text = u"Avsluta"_s,    .left = 8400, .top = 7680, .width = 1215, .height = 375,                                                                                                         .accessibleName = u"Avsluta"_s},
    });
    // clang-format on
    return controls;
}

// Finds each control by role and row, not by name or position, so lines of the table can move
// without changing the Tab order. The headings, marks and counter captions are left out, which
// makes 110 − 24 = 86 entries.
std::vector<std::size_t> buildTabOrder(const std::vector<Control>& controls) {
    std::vector<std::size_t> order;
    // Row 0, the default, is what Control::row holds for a control outside the rows, so a call
    // without a row finds the headings and the bottom bar.
    const auto add = [&](Role role, int row = 0) {
        const auto found = std::find_if(controls.begin(), controls.end(), [&](const Control& c) {
            return c.role == role && c.row == row;
        });
        // The pair asked for must be in the table: for a missing one, found is the end and the
        // index would be controls.size(), one past the last control.
        order.push_back(static_cast<std::size_t>(found - controls.begin()));
    };
    // The first row is a parameter because the check buttons come in two parts, row 1 before the
    // quit button and rows 2 to 20 after it.
    const auto addRows = [&add](Role role, int from) {
        for (int k = from; k <= kRowCount; ++k) {
            add(role, k);
        }
    };
    addRows(Role::WordBox, 1);   // Text1 to Text20
    addRows(Role::AnswerBox, 1); // Text21 to Text40
    // Command1 to Command22: row 1's "Rätta", Avsluta, the other rows' "Rätta", "Börja Om".
    add(Role::CheckButton, 1);
    add(Role::QuitButton);
    addRows(Role::CheckButton, 2);
    add(Role::StartOverButton);
    addRows(Role::ShowAgainButton, 1); // Cmdvisa1 to Cmdvisa20
    add(Role::NewWordsButton);         // Command23
    add(Role::SaveWordsButton);        // Command24
    add(Role::CorrectCounter);         // txtratt
    add(Role::ErrorCounter);           // txtfel
    return order;
}

} // namespace

// The scale is a double, so nothing is cut off before lround, which rounds halves away from zero:
// 315 twips at 0.8 are 16.8 and become 17.
int toPixels(int twips, double scale) {
    return static_cast<int>(std::lround(twips * scale / kTwipsPerPixel));
}

// QRect takes its bottom-right corner as the last pixel inside, hence the − 1 on the far edges. At
// scale 1, Text1 spans x 8 to 216, which is 209 pixels or 3135 / 15. Since edges are rounded,
// equal heights can differ by a pixel: at 0.8, Text1 runs from 17 to 34 (17 pixels high) and Text2
// from 36 to 54 (18).
QRect pixels(const Control& control, double scale) {
    return {QPoint(toPixels(control.left, scale), toPixels(control.top, scale)),
            QPoint(toPixels(control.left + control.width, scale) - 1,
                   toPixels(control.top + control.height, scale) - 1)};
}

// At scale 1 this is 662 × 544.
QSize clientSizeInPixels(double scale) {
    return {toPixels(kClientWidth, scale), toPixels(kClientHeight, scale)};
}

// The static is filled by the first call and lives until the program ends, so references and
// indices into it stay valid.
const std::vector<Control>& Controls() {
    static const std::vector<Control> controls = buildControls();
    return controls;
}

// Calls Controls() while initialising, so the table exists before the order is derived from it,
// whichever of the two functions is called first.
const std::vector<std::size_t>& TabOrder() {
    static const std::vector<std::size_t> order = buildTabOrder(Controls());
    return order;
}

} // namespace layout
