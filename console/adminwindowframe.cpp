/*
 * Builds the console window: a fixed-width sidebar on the left and a stacked widget on the right
 * that holds the current page, with a plain-text status label underneath. The sidebar's layout is
 * kept in navLayout for the navigation code to fill. Pages are built elsewhere and handed to
 * showPage, which is the one place they are swapped. A 200 ms timer re-applies the stored
 * language, so that text added after a page is shown is translated too. Construction ends on the
 * sign-in page.
 */
#include "adminwindow.h"

#include "platformfonts.h"
#include "yornadminlanguages.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One style sheet for the whole window. Rules select widgets by the object names and dynamic
// properties ("primary", "danger", "valid") that the kit and the pages set. A widget whose name
// changes after it is shown must be unpolished and polished again to pick up its new rule.
const char windowStyle[]
    = "QMainWindow,QWidget{background:#081a34;color:#edf6ff;font:11pt 'Segoe UI';}"
      "QFrame#sidebar{background:#0c2343;border-right:1px solid #244668;}"
      "QLabel#logoImage{background:transparent;padding:4px;}"
      "QLabel#navSubtitle{color:#7fa7cb;font-size:8pt;font-weight:700;letter-spacing:1px;}"
      "QFrame#card{background:#122f52;border:1px solid #294f76;border-radius:20px;}"
      "QPushButton{background:#16385d;color:#e8f4ff;border:1px solid #315879;"
      "border-radius:12px;padding:11px 16px;text-align:left;font-weight:600;}"
      "QPushButton:hover{background:#22517d;border-color:#91cfff;}"
      "QPushButton:pressed{background:#2a6596;}"
      "QPushButton:disabled{color:#7891aa;background:#122941;}"
      "QPushButton#primary{background:#91cfff;color:#09213e;border-color:#91cfff;"
      "font-weight:800;}"
      "QPushButton#primary:hover{background:#b2e1ff;}"
      "QPushButton[danger=\"true\"]{color:#ffc1c1;border-color:#864457;}"
      "QDateEdit,QDoubleSpinBox{background:#0c2747;color:#edf6ff;border:1px solid #3b6288;"
      "border-radius:11px;padding:10px;min-height:26px;}"
      "QLabel#sectionTitle{color:#91cfff;font-size:12pt;font-weight:800;letter-spacing:1px;}"
      "QLineEdit{background:#0c2747;border:1px solid #3b6288;border-radius:11px;padding:12px;"
      "selection-background-color:#3482b8;}"
      "QLineEdit:focus{border:1px solid #91cfff;}"
      "QComboBox{background:#0c2747;color:#edf6ff;border:1px solid #3b6288;"
      "border-radius:11px;padding:12px;}"
      "QComboBox QAbstractItemView{background:#102b4e;color:#edf6ff;"
      "selection-background-color:#28618e;}"
      "QLabel#formHint{color:#a9cbe4;font-size:10pt;}"
      "QLabel#formHint[valid=\"true\"]{color:#a5e5c2;}"
      "QLabel#heading{font-size:25pt;font-weight:800;color:#f4faff;padding-bottom:7px;}"
      "QLabel#brand{font-size:18pt;font-weight:800;color:#91cfff;padding:5px 0;}"
      "QLabel#tripTitle{font-size:19pt;font-weight:800;color:#fff;}"
      "QLabel#tripMeta{font-size:10pt;color:#b5d1e8;}"
      "QLabel#tripPrice{font-size:17pt;font-weight:800;color:#91cfff;}"
      "QLabel#tripPhoto{background:#0a2444;color:#6e9fc6;border:1px solid #315879;"
      "border-radius:12px;}"
      "QLabel#sectionTitle{font-size:17pt;font-weight:800;color:#f3f9ff;}"
      "QLabel#mutedText{font-size:10pt;color:#a8c5df;}"
      "QLabel#statePending{background:#3d3321;color:#ffd998;border-radius:10px;padding:8px;"
      "font-weight:800;}"
      "QLabel#stateAccepted{background:#164f48;color:#a9f5d8;border-radius:10px;padding:8px;"
      "font-weight:800;}"
      "QLabel#profileAvatar{background:#4a96ca;color:#081a34;font-size:36pt;font-weight:900;"
      "border-radius:43px;}"
      "QFrame#bubbleMine{background:#236b9b;border:1px solid #4aa2d8;border-radius:15px;}"
      "QFrame#bubbleOther{background:#1a3d61;border:1px solid #3d6689;border-radius:15px;}"
      "QLabel#chatSender{color:#a9dcff;font-size:9pt;font-weight:800;}"
      "QScrollArea{border:none;}"
      "QStatusBar{background:#0c2343;color:#b4d4eb;border-top:1px solid #294f76;}"
      "QScrollBar:vertical{background:#081a34;width:10px;}"
      "QScrollBar::handle:vertical{background:#2d5379;border-radius:5px;min-height:30px;}";

} // namespace

AdminWindow::AdminWindow()
{
    mapPlatformFonts();
    setWindowTitle(QStringLiteral("YORN Admin | Windows"));
    setWindowIcon(QIcon(QStringLiteral(":/branding/yorn-client-icon.png")));
    // The minimum width of 900 leaves 650 pixels for pages next to the 250-pixel sidebar.
    resize(1320, 860);
    setMinimumSize(900, 620);
    setStyleSheet(QString::fromUtf8(windowStyle));

    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    // With no margins or spacing, the sidebar and the pages meet the window's edges and each other
    // directly.
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    auto *sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    // Only the sidebar's layout is kept. reloadNav empties and refills it whenever the menu
    // changes.
    navLayout = new QVBoxLayout(sidebar);
    navLayout->setContentsMargins(16, 20, 16, 20);
    navLayout->setSpacing(9);
    // Taller than a small window, the sidebar scrolls instead of pressing its entries together.
    auto *sidebarColumn = new QScrollArea;
    sidebarColumn->setFixedWidth(250);
    sidebarColumn->setFrameShape(QFrame::NoFrame);
    sidebarColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable scroll widget makes the sidebar fill the viewport whenever its entries are
    // shorter than the window.
    sidebarColumn->setWidgetResizable(true);
    sidebarColumn->setWidget(sidebar);
    // Stretch 0 here and 1 for the pages means every extra pixel of width goes to the page.
    centralLayout->addWidget(sidebarColumn, 0);

    pages = new QStackedWidget;
    centralLayout->addWidget(pages, 1);
    setCentralWidget(central);

    // Service error texts end up here: never let them be read as markup.
    statusLabel = new QLabel(QStringLiteral("Pronto"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusLabel, 1);

    // The timer is owned by the window, so it stops when the window does.
    auto *retranslationTimer = new QTimer(this);
    connect(retranslationTimer, &QTimer::timeout, this,
        [this]() { YornAdminLanguages::updateText(this); });
    retranslationTimer->start(200);

    // The stack and the status label must already exist, because login goes through content and
    // showPage.
    login();

    // When the connection is not configured, this text replaces "Pronto" on the status bar.
    if (!firebase.ready())
        statusLabel->setText(QStringLiteral(
            "Configura firebase.json con API key Web e databaseUrl prima di compilare."));

    // The stored language shows from the first frame on, not from the first tick.
    YornAdminLanguages::updateText(this);
}

AdminWindow::~AdminWindow() = default;

void AdminWindow::showPage(QWidget *page)
{
    // Whatever the chat timer drives belongs to the page that is about to go, so it stops before
    // the swap.
    if (chatTimer)
        chatTimer->stop();
    // Every old page leaves the stack and is deleted later, because the click that led here may be
    // running inside one of its widgets. Once a page is out of the stack it is no longer the
    // current widget, so PageGuard stops its late replies from touching it.
    while (pages->count() > 0) {
        QWidget *old = pages->widget(0);
        pages->removeWidget(old);
        old->deleteLater();
    }
    pages->addWidget(page);
    pages->setCurrentWidget(page);
    // A new page shows the stored language at once rather than Italian until the next tick.
    YornAdminLanguages::updateText(this);
}
