#include "window/layout.h"

namespace layout {
namespace {

std::vector<Control> buildControls() {
    const QString rowSuffix = QStringLiteral(", rad %1");
    std::vector<Control> controls = {
        {QStringLiteral("Label21"),
         Kind::Label,
         Role::Heading,
         0,
         QStringLiteral("Rättstavningsord"),
         120,
         0,
         3135,
         255,
         9.75,
         false,
         {},
         QStringLiteral("Rättstavningsord")},
        {QStringLiteral("Label22"),
         Kind::Label,
         Role::Heading,
         0,
         QStringLiteral("Skriv kolumn"),
         4440,
         0,
         2775,
         255,
         9.75,
         false,
         {},
         QStringLiteral("Skriv kolumn")},
    };

    for (int k = 1; k <= kRowCount; ++k) {
        const int boxTop = 315 + 360 * (k - 1);
        const int buttonTop = 360 * k;
        const QString n = QString::number(k);
        const QString checkName = k == 1 ? QStringLiteral("Command1")
                                         : QStringLiteral("Command") + QString::number(k + 1);
        controls.push_back({QStringLiteral("Text") + n,
                            Kind::TextBox,
                            Role::WordBox,
                            k,
                            {},
                            120,
                            boxTop,
                            3135,
                            330,
                            9.75,
                            false,
                            {},
                            QStringLiteral("Ord ") + n});
        controls.push_back({QStringLiteral("Cmdvisa") + n,
                            Kind::Button,
                            Role::ShowAgainButton,
                            k,
                            QStringLiteral("Visa igen"),
                            3360,
                            buttonTop,
                            975,
                            255,
                            0,
                            false,
                            {},
                            QStringLiteral("Visa igen") + rowSuffix.arg(k)});
        controls.push_back({QStringLiteral("Text") + QString::number(k + 20),
                            Kind::TextBox,
                            Role::AnswerBox,
                            k,
                            {},
                            4440,
                            boxTop,
                            2775,
                            330,
                            9.75,
                            false,
                            {},
                            QStringLiteral("Svar ") + n});
        controls.push_back({checkName,
                            Kind::Button,
                            Role::CheckButton,
                            k,
                            QStringLiteral("Rätta"),
                            7440,
                            buttonTop,
                            735,
                            255,
                            0,
                            false,
                            {},
                            QStringLiteral("Rätta") + rowSuffix.arg(k)});
        controls.push_back({QStringLiteral("Label") + n,
                            Kind::Label,
                            Role::Mark,
                            k,
                            {},
                            8400,
                            buttonTop,
                            1215,
                            330,
                            12,
                            true,
                            {},
                            QStringLiteral("Resultat") + rowSuffix.arg(k)});
    }

    const std::vector<Control> bottomBar = {
        {QStringLiteral("Command22"), Kind::Button, Role::StartOverButton, 0,
         QStringLiteral("Börja Om"), 120, 7680, 1455, 375, 13.5, false,
         QStringLiteral("Tryck här för att skriva orden igen LYCKA TILL"),
         QStringLiteral("Börja om")},
        {QStringLiteral("Command23"), Kind::Button, Role::NewWordsButton, 0,
         QStringLiteral("Nya ord"), 1680, 7680, 1215, 375, 12, false,
         QStringLiteral("Tryck här för att kunna skriva in nya rättstavningsord"),
         QStringLiteral("Nya ord")},
        {QStringLiteral("Command24"), Kind::Button, Role::SaveWordsButton, 0,
         QStringLiteral("Spara ord"), 3000, 7680, 1215, 375, 12, false,
         QStringLiteral("Tryck här för att spara inskrivna ord"), QStringLiteral("Spara ord")},
        {QStringLiteral("Label23"),
         Kind::Label,
         Role::CounterCaption,
         0,
         QStringLiteral("ANTAL RÄTT"),
         4320,
         7680,
         1455,
         255,
         9.75,
         true,
         {},
         QStringLiteral("Antal rätt")},
        {QStringLiteral("txtratt"),
         Kind::TextBox,
         Role::CorrectCounter,
         0,
         QStringLiteral("0"),
         5880,
         7620,
         495,
         360,
         9.75,
         false,
         {},
         QStringLiteral("Antal rätt")},
        {QStringLiteral("Label24"),
         Kind::Label,
         Role::CounterCaption,
         0,
         QStringLiteral("ANTAL FEL"),
         6480,
         7680,
         1335,
         255,
         9.75,
         true,
         {},
         QStringLiteral("Antal fel")},
        {QStringLiteral("txtfel"),
         Kind::TextBox,
         Role::ErrorCounter,
         0,
         QStringLiteral("0"),
         7800,
         7620,
         495,
         360,
         9.75,
         false,
         {},
         QStringLiteral("Antal fel")},
        {QStringLiteral("Command2"),
         Kind::Button,
         Role::QuitButton,
         0,
         QStringLiteral("Avsluta"),
         8400,
         7680,
         1215,
         375,
         0,
         false,
         {},
         QStringLiteral("Avsluta")},
    };
    controls.insert(controls.end(), bottomBar.begin(), bottomBar.end());
    return controls;
}

std::vector<QString> buildTabOrder() {
    std::vector<QString> order;
    const auto add = [&order](const QString& prefix, int from, int to) {
        for (int i = from; i <= to; ++i) {
            order.push_back(prefix + QString::number(i));
        }
    };
    add(QStringLiteral("Text"), 1, 40);
    add(QStringLiteral("Command"), 1, 22);
    add(QStringLiteral("Cmdvisa"), 1, 20);
    add(QStringLiteral("Command"), 23, 24);
    order.push_back(QStringLiteral("txtratt"));
    order.push_back(QStringLiteral("txtfel"));
    return order;
}

} // namespace

const std::vector<Control>& Controls() {
    static const std::vector<Control> controls = buildControls();
    return controls;
}

const std::vector<QString>& TabOrder() {
    static const std::vector<QString> order = buildTabOrder();
    return order;
}

} // namespace layout
