/*
 * Tests the kit's widgets one by one, then draws them into a gallery picture for each theme. The
 * behaviour tests put a view into a themed window or create it on its own, drive it with clicks,
 * keys, resizes or a hand-moved clock, and check its geometry, state and signals. Rules that need
 * no widget, such as meter segments, zone colours, ring strokes and microphone colours, are
 * checked through static functions with worked values. The gallery grabs a full page first and
 * then paints small views in their various states onto that same image before saving it.
 */
#include "core/ui/components/quil_ambient_scaffold.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_card.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_mic_icon.h"
#include "core/ui/components/quil_segmented_control.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/components/quil_toast.h"
#include "core/ui/components/quil_vu_meter.h"
#include "core/ui/theme/quil_theme.h"
#include "support/manual_timers.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// The kit's views: the rules that are easy to get wrong, and one picture of every view in every
// state for each theme (written into the build tree as kit-gallery-<theme>.png).
class TestKit : public QObject {
    Q_OBJECT

    QuilTheme _dark = QuilTheme::build(QuilBrightness::dark);
    // The themes are members because setQuilTheme is given their address: they have to outlive the
    // windows that use them.
    QuilTheme _light = QuilTheme::build(QuilBrightness::light);

    // A themed window to put a view in.
    std::unique_ptr<QWidget> window()
    {
        // The caller owns the window and shows it after adding its views. Views made on the stack
        // must be declared after it: they are then destroyed first and leave its child list,
        // whereas the other order would make the window delete them as its children.
        auto root = std::make_unique<QWidget>();
        setQuilTheme(root.get(), &_dark);
        root->resize(600, 300);
        return root;
    }

private Q_SLOTS:
    // Covers the common width, a value that matches no segment, and who changes the selection: a
    // click reports the wanted value, and the owner answers with setSelected.
    void segmentsShareTheWidthOfTheLongestLabel()
    {
        auto root = window();
        QuilSegmentedControl control({{"a", "On"}, {"b", "Automatic fallback"}, {"c", "Off", true}}, "zzz", root.get());
        root->show();
        // Waits until the window is really on screen, so the widths read below come from a
        // finished layout.
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        const int width = control.segmentButton(0)->width();
        for (int i = 1; i < 3; ++i)
            QCOMPARE(control.segmentButton(i)->width(), width);
        // Strictly wider than the bare text, so the longest label keeps some room around it.
        QVERIFY(width > control.fontMetrics().horizontalAdvance(QStringLiteral("Automatic fallback")));
        // No value matches: the indicator stands on the first segment and none is selected.
        QCOMPARE(control.indicatorIndex(), 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!control.segmentButton(i)->isChecked());

        QSignalSpy chosen(&control, &QuilSegmentedControl::valueChosen);
        QTest::mouseClick(control.segmentButton(1), Qt::LeftButton);
        QTest::mouseClick(control.segmentButton(2), Qt::LeftButton); // disabled
        // Two clicks but one signal: the disabled segment reports nothing.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("b"));
        QVERIFY(!control.segmentButton(1)->isChecked()); // the owner decides
        control.setSelected(QStringLiteral("b"));
        QVERIFY(control.segmentButton(1)->isChecked());
        QCOMPARE(control.indicatorIndex(), 1);
        QTest::mouseClick(control.segmentButton(1), Qt::LeftButton); // already selected
        QCOMPARE(chosen.size(), 1);
    }

    // A toast stays for its duration, a new message starts the time again, and it keeps to the
    // bottom of its page as the page changes size.
    void toastLeavesAfterItsTime()
    {
        auto root = window();
        // Time moves only when the test advances it, so the limits can be checked to the
        // millisecond without waiting.
        auto timers = std::make_shared<ManualTimers>();
        auto* toast = new QuilToast(root.get(), timers);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QVERIFY(!toast->isVisible());

        toast->showMessage(QStringLiteral("Model downloaded"), 4000);
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->accessibleName(), QStringLiteral("Model downloaded"));
        timers->advance(std::chrono::milliseconds(3000));
        toast->showMessage(QStringLiteral("Model deleted"), 4000);
        // The second message came at 3000 ms, so its time ends at 7000. At 6999 the toast must
        // still stand, although the first message would have ended at 4000; the last millisecond
        // further down removes it.
        timers->advance(std::chrono::milliseconds(3999));
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->message(), QStringLiteral("Model deleted"));
        root->resize(500, 400);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge.
        // Below that edge lie 24 pixels up to the new page height of 400.
        QCOMPARE(toast->geometry().bottom() + 1 + 24, 400);
        timers->advance(std::chrono::milliseconds(1));
        QVERIFY(!toast->isVisible());
    }

    void selectShowsPlaceholderAndOpensOnlyWhenEnabled()
    {
        auto root = window();
        // "fr" is not among the options, so the placeholder is shown in place of a label.
        QuilSelect select({{"en", "English"}, {"de", "German"}}, "fr", "Choose a language", root.get());
        select.setGeometry(10, 10, 300, 40);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QCOMPARE(select.shownText(), QStringLiteral("Choose a language"));

        select.setEnabled(false);
        QTest::mouseClick(&select, Qt::LeftButton);
        QVERIFY(!select.isMenuOpen());

        select.setEnabled(true);
        // The spy stays in place for both openings: Escape must leave it at 0, and the later
        // choice must bring it to exactly 1.
        QSignalSpy chosen(&select, &QuilSelect::valueChosen);
        QTest::mouseClick(&select, Qt::LeftButton);
        QVERIFY(select.isMenuOpen());
        QListWidget* list = select.menuList();
        QVERIFY(list);
        // The list sits in a window of its own, which is as wide as the field it belongs to.
        QCOMPARE(list->window()->width(), select.width());
        QCOMPARE(list->count(), 2);
        QTest::keyClick(list, Qt::Key_Escape);
        // Polls, because the menu may close in a later turn of the event loop.
        QTRY_VERIFY(!select.isMenuOpen());
        QCOMPARE(chosen.size(), 0);

        QTest::keyClick(&select, Qt::Key_Space);
        // The list is asked for again after the second opening, so the test does not rely on the
        // first one outliving its menu.
        QTRY_VERIFY(select.menuList());
        // Row 1 is the second option, "de". Moving to the row does not choose it; Return does.
        select.menuList()->setCurrentRow(1);
        QTest::keyClick(select.menuList(), Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("de"));
        QTRY_VERIFY(!select.isMenuOpen());
    }

    void settingsRowStacksBelow520()
    {
        auto root = window();
        auto* control = new QuilGlassButton(QStringLiteral("Change"));
        QuilSettingsRow row(QStringLiteral("Shortcut"), QStringLiteral("Press to start and stop"), control, root.get());
        root->show();
        // 519 is the last width that stacks and 520 the first that sets the control beside the
        // texts. The height is asked for each width because the two arrangements need different
        // ones.
        row.resize(519, row.heightForWidth(519));
        QVERIFY(!row.isWide());
        // Stacked, the control starts lower than the subtitle and stands at the left, within the
        // 16 pixel margin.
        QTRY_VERIFY(control->geometry().top()
                    > row.findChild<QuilLabel*>(QStringLiteral("rowSubtitle"))->geometry().top());
        QVERIFY(control->geometry().left() <= 16);
        row.resize(520, row.heightForWidth(520));
        QVERIFY(row.isWide());
        // QRect::right() is the last column inside the rectangle, so a control that ends at the
        // margin of 16 reports 503, which is 520 - 16 - 1.
        QTRY_VERIFY(control->geometry().right() >= 520 - 16 - 1);
        QVERIFY(row.heightForWidth(300) > row.heightForWidth(520));
    }

    // Wrapped labels keep their shaped text: they must measure and paint exactly as QLabel
    // does, for short and long texts, line breaks, a word longer than the line, margins and
    // every alignment.
    void wrappedLabelsMeasureAndPaintAsQLabel_data()
    {
        // The alignment travels as an int and is turned back into flags in the test.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("margin");
        const QString paragraph =
            QStringLiteral("Please send the quarterly invoice to the customer before Thursday, and remind everyone "
                           "about the budget review in Zürich tomorrow morning; the roadmap draft can wait until after "
                           "lunch. Straße, café, naïve — and a few more words to wrap across several lines of text.");
        QTest::newRow("short") << QStringLiteral("Hi") << int(Qt::AlignLeft | Qt::AlignVCenter) << 0;
        QTest::newRow("paragraph") << paragraph << int(Qt::AlignLeft | Qt::AlignVCenter) << 0;
        QTest::newRow("centred, margin") << paragraph << int(Qt::AlignCenter) << 3;
        QTest::newRow("right, bottom") << paragraph << int(Qt::AlignRight | Qt::AlignBottom) << 0;
        // Holds both kinds of line break, "\n" and "\r\n", and names no vertical alignment.
        QTest::newRow("line breaks") << QStringLiteral("First line\nsecond line\r\nthird") << int(Qt::AlignLeft) << 0;
        QTest::newRow("long word") << QStringLiteral(
            "see https://example.com/a/very/long/path/that/does/not/fit/on/one/line ok")
                                   << int(Qt::AlignLeft | Qt::AlignTop) << 0;
    }

    void wrappedLabelsMeasureAndPaintAsQLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        QFETCH(int, margin);
        auto root = window();
        QuilLabel kept(text, root.get());
        kept.setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
        QLabel plain(text, root.get());
        // By default QLabel guesses whether a text is rich text; fixing the format keeps the
        // reference to plain text.
        plain.setTextFormat(Qt::PlainText);
        // Font and palette are copied after the style has been set on the other label, so the two
        // differ in their class and not in their looks.
        plain.setFont(kept.font());
        plain.setPalette(kept.palette());
        for (QLabel* label : {static_cast<QLabel*>(&kept), &plain}) {
            label->setWordWrap(true);
            label->setAlignment(Qt::Alignment(alignment));
            label->setMargin(margin);
            // Four different margins, so that two swapped sides would show up in the measurements
            // or the picture.
            label->setContentsMargins(2, 1, 4, 0);
        }
        QCOMPARE(kept.sizeHint(), plain.sizeHint());
        QCOMPARE(kept.minimumSizeHint(), plain.minimumSizeHint());
        // Includes both extremes: no width at all, and the largest a widget can have, where
        // nothing needs to wrap.
        for (const int width : {0, 40, 150, 333, 519, 900, QWIDGETSIZE_MAX})
            QCOMPARE(kept.heightForWidth(width), plain.heightForWidth(width));
        for (const QSize size : {QSize(333, 160), QSize(150, 60)}) {
            kept.resize(size);
            plain.resize(size);
            // Compares whole images, so a shift of one pixel is enough to fail. The smaller size
            // also gives the long paragraph less height than it needs, so the overflow has to be
            // cut in the same way.
            QCOMPARE(kept.grab().toImage(), plain.grab().toImage());
        }
        // A new text and a new font are measured afresh.
        kept.setText(text + text);
        plain.setText(text + text);
        QCOMPARE(kept.heightForWidth(333), plain.heightForWidth(333));
        QFont bigger = kept.font();
        // Whole-number arithmetic: 14 pixels would become 21. This needs a font sized in pixels,
        // since pixelSize() gives -1 for one sized in points.
        bigger.setPixelSize(bigger.pixelSize() * 3 / 2);
        kept.setFont(bigger);
        plain.setFont(bigger);
        QCOMPARE(kept.heightForWidth(333), plain.heightForWidth(333));
        QCOMPARE(kept.grab().toImage(), plain.grab().toImage());
    }

    void primaryButtonsShowCapitals()
    {
        QuilPrimaryButton button(QStringLiteral("Start dictation"));
        button.setIcon(QuilIcon::microphone);
        // The capitals belong to the drawing alone; the button's own text keeps its spelling. The
        // secondary button follows the same rule, and the glass button shows its text as given.
        QCOMPARE(button.shownText(), QStringLiteral("START DICTATION"));
        QCOMPARE(button.text(), QStringLiteral("Start dictation")); // what assistive technology reads
        QCOMPARE(button.sizeHint().height(), 44);
        QCOMPARE(QuilSecondaryButton(QStringLiteral("Open settings")).shownText(), QStringLiteral("OPEN SETTINGS"));
        QCOMPARE(QuilGlassButton(QStringLiteral("Open settings")).shownText(), QStringLiteral("Open settings"));
    }

    void levelMeterSegments_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("peak");
        QTest::addColumn<QString>("states"); // 24 characters: . off, # lit, ^ peak marker
        // Half of 24 is 12, so the peak marker stands on the twelfth segment, index 11. With a
        // silent level and a peak above zero, the first segment is expected to carry a marker too.
        QTest::newRow("silent, peak at half") << 0.0 << 0.5 << QStringLiteral("^..........^............");
        // 0.5 lights the first 12 segments. 0.8 * 24 is 19.2, which puts the marker on the
        // nineteenth, index 18.
        QTest::newRow("half lit, peak above") << 0.5 << 0.8 << QStringLiteral("############......^.....");
        // The peak falls on the last segment, which is already lit, and lit wins over the marker.
        QTest::newRow("full") << 1.0 << 1.0 << QStringLiteral("########################");
        QTest::newRow("nothing") << 0.0 << 0.0 << QStringLiteral("........................");
    }

    void levelMeterSegments()
    {
        QFETCH(double, level);
        QFETCH(double, peak);
        QFETCH(QString, states);
        QString actual;
        // Writes one character per segment, so a failure prints the whole meter as a picture, and
        // a different number of segments fails through the length of the string.
        for (int i = 0; i < QuilVuMeter::kSegments; ++i) {
            switch (QuilVuMeter::segmentState(i, level, peak)) {
            case QuilVuMeter::SegmentState::off: actual += '.'; break;
            case QuilVuMeter::SegmentState::lit: actual += '#'; break;
            case QuilVuMeter::SegmentState::peak: actual += '^'; break;
            }
        }
        QCOMPARE(actual, states);
    }

    // Green up to 0.55, amber to 0.8, red above, each running from its first colour to its second.
    void levelMeterZones()
    {
        // A limit belongs to the zone below it: 0.55 is still the full second green, and 0.8
        // further down the full second amber.
        QCOMPARE(QuilVuMeter::zoneColor(0.55), QColor::fromRgba(0xFF86EFAC));
        // The amber zone is 0.25 wide, so 0.56 lies 0.01 / 0.25 = 0.04 of the way through it.
        // Comparing names leaves out differences finer than eight bits per channel.
        QCOMPARE(QuilVuMeter::zoneColor(0.56).name(),
                 lerpColor(QColor::fromRgba(0xFFFBBF24), QColor::fromRgba(0xFFF59E0B), 0.04).name());
        QCOMPARE(QuilVuMeter::zoneColor(0.8), QColor::fromRgba(0xFFF59E0B));
        QCOMPARE(QuilVuMeter::zoneColor(1.0), QColor::fromRgba(0xFFEF4444));
    }

    void loaderStrokes()
    {
        // For a size of 48 the strokes are 5 % and 4 % of it. 5 % of 10 would be 0.5, but 1.0 is
        // expected, so the first stroke does not get thinner than one pixel.
        QCOMPARE(QuilCircularWaveLoader::ringStrokes(48), std::make_pair(2.4, 1.92));
        QCOMPARE(QuilCircularWaveLoader::ringStrokes(10).first, 1.0);
    }

    void micIconColours()
    {
        const QuilColorScheme c = QuilColorScheme::build(QuilBrightness::dark);
        // With the flag false the error colour wins at a middling level too. With it true the
        // level decides: very loud gives the error colour, 0.3 the primary one, and almost silent
        // the muted one.
        QCOMPARE(QuilMicIcon::colorFor(0.5, false, c), c.error);
        QCOMPARE(QuilMicIcon::colorFor(0.9, true, c), c.error);
        QCOMPARE(QuilMicIcon::colorFor(0.3, true, c), c.primary);
        QCOMPARE(QuilMicIcon::colorFor(0.01, true, c), c.onSurfaceVariant);
    }

    void theBackdropMovesOnlyInAnActiveWindow()
    {
        QuilAmbientScaffold scaffold;
        scaffold.resize(400, 300);
        scaffold.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
        scaffold.activateWindow();
        // Activation is a request that the window system answers later, so both the active state
        // and the animation are polled.
        QTRY_VERIFY(scaffold.isActiveWindow());
        QTRY_VERIFY(scaffold.isAnimating());
        scaffold.showMinimized();
        QTRY_VERIFY(!scaffold.isAnimating());
        scaffold.hide();
        // Checked at once and without polling: the animation already stopped when the window was
        // minimised, and hiding must not start it again.
        QVERIFY(!scaffold.isAnimating());
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << false;
        QTest::newRow("light") << true;
    }

    // Every view in every state, into one picture.
    void gallery()
    {
        QFETCH(bool, light);
        // A reference to the member and not a copy, because its address is handed to the windows
        // below.
        const QuilTheme& theme = light ? _light : _dark;
        QWidget root;
        setQuilTheme(&root, &theme);
        root.resize(1120, 760);
        auto* scaffold = new QuilAmbientScaffold(&root);
        scaffold->setGeometry(root.rect());
        auto* page = new QWidget();
        scaffold->setContent(page);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(
            new QuilPageHeader(QStringLiteral("Kit gallery"), QStringLiteral("Every view in every state")));
        auto* card = new QuilCard();
        card->setFixedHeight(150);
        // Relies on the card's layout being a QVBoxLayout; with another kind the cast would give
        // null and the next line would fail.
        auto* cardColumn = qobject_cast<QVBoxLayout*>(card->layout());
        cardColumn->addWidget(new QuilSectionHeader(QStringLiteral("A frosted card"),
                                                    QStringLiteral("With a section header and its subtitle")));
        auto* levels = new QuilVuMeter();
        cardColumn->addWidget(levels);
        cardColumn->addStretch(1);
        layout->addWidget(card);
        auto* row =
            new QuilSettingsRow(QStringLiteral("Microphone"), QStringLiteral("The device dictation records from"),
                                new QuilSelect({{"default", "System default"}}, "default"));
        // The empty subtitle shows a row with its title alone.
        auto* tappable = new QuilSettingsRow(QStringLiteral("Launch at login"), QString(),
                                             new QuilSegmentedControl({{"on", "On"}, {"off", "Off"}}, "on"));
        tappable->setTappable(true);
        layout->addWidget(new QuilSettingsSection(QStringLiteral("General"), {row, tappable},
                                                  new QuilStatusDot(theme.colors.secondary)));
        layout->addStretch(1);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Progress and levels are set once the window is on screen, and the short wait lets the
        // views take them up and repaint before the page is grabbed.
        scaffold->setProgress(0.3);
        levels->setLevels(0.62, 0.85);
        QTest::qWait(100);
        QImage picture = root.grab().toImage();

        // Small views in their states, drawn into a strip at the bottom of the picture.
        QPainter painter(&picture);
        // The top left corner of the next view; place moves it along after each drawing.
        QPoint at(24, 470);
        const auto place = [&](QWidget* view, const QString& caption) {
            // Gives the view its preferred size before the grab, since no layout does that here.
            view->adjustSize();
            const QImage shot = view->grab().toImage();
            // Starts a new row when the view would pass x = 1100: at x = 900 a view 220 wide would
            // reach 1120, so it goes to x = 24, 78 pixels lower.
            if (at.x() + shot.width() > 1100) {
                at = QPoint(24, at.y() + 78);
            }
            painter.drawImage(at, shot);
            painter.setPen(theme.colors.onSurfaceVariant);
            painter.setFont(theme.text.labelSmall.font);
            painter.drawText(at + QPoint(0, shot.height() + 13), caption);
            // Moves on by the wider of view and caption plus a gap of 16, so captions do not run
            // into each other: a view of 60 with a caption of 90 advances by 106.
            at.rx() += std::max(shot.width(), QFontMetrics(theme.text.labelSmall.font).horizontalAdvance(caption)) + 16;
        };
        // A second window that gives the small views a theme and a visible parent without changing
        // the page already grabbed. It owns them and deletes them when the test ends.
        QWidget host;
        setQuilTheme(&host, &theme);
        host.resize(1120, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Takes a button through its states in a fixed order. Pressed is drawn while still
        // hovered; the press and the hover are then undone, so that the focus picture shows focus
        // alone.
        const auto states = [&](QuilButtonBase* button, const QString& name) {
            button->setParent(&host);
            // Giving a widget a new parent hides it, so it has to be shown again.
            button->show();
            place(button, name);
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(button, &enter);
            // Leaves time for the hover effect to finish, so the picture does not catch it
            // halfway; the wait after the leave event does the same for its end.
            QTest::qWait(350);
            place(button, name + QStringLiteral(" hovered"));
            button->setDown(true);
            place(button, name + QStringLiteral(" pressed"));
            button->setDown(false);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
            QTest::qWait(350);
            // The reason tells the button that focus came from the keyboard and not from a click.
            button->setFocus(Qt::TabFocusReason);
            place(button, name + QStringLiteral(" keyboard focus"));
            button->setEnabled(false);
            place(button, name + QStringLiteral(" disabled"));
        };
        states(new QuilPrimaryButton(QStringLiteral("Start")), QStringLiteral("primary"));
        states(new QuilSecondaryButton(QStringLiteral("Open settings")), QStringLiteral("secondary"));
        auto* select = new QuilSelect({{"a", "large-v3-turbo"}}, "a", QString(), &host);
        select->resize(200, 40);
        select->show();
        QEvent selectLeave(QEvent::Leave); // the offscreen pointer may rest on it
        QCoreApplication::sendEvent(select, &selectLeave);
        place(select, QStringLiteral("select"));
        QEnterEvent selectEnter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(select, &selectEnter);
        place(select, QStringLiteral("select hovered"));
        // Ends the hover before focus is set, so the two looks are not mixed in one picture.
        QCoreApplication::sendEvent(select, &selectLeave);
        select->setFocus(Qt::TabFocusReason);
        place(select, QStringLiteral("select focused"));
        // "x" is not an option, so this select shows its placeholder, here in the disabled state.
        auto* none = new QuilSelect({{"a", "A"}}, "x", QStringLiteral("Choose a model"), &host);
        none->resize(200, 40);
        none->setEnabled(false);
        none->show();
        place(none, QStringLiteral("select disabled, placeholder"));
        auto* segments =
            new QuilSegmentedControl({{"local", "Local"}, {"cloud", "Cloud"}, {"auto", "Auto", true}}, "cloud", &host);
        segments->show();
        place(segments, QStringLiteral("segments, one disabled"));
        auto* meter = new QuilVuMeter(&host);
        meter->resize(240, 18);
        meter->show();
        meter->setLevels(0, 0.5);
        QTest::qWait(100);
        place(meter, QStringLiteral("meter: level 0, peak 0.5"));
        auto* mic = new QuilMicIcon(&host);
        mic->show();
        place(mic, QStringLiteral("mic off"));
        // The same level and flag for which micIconColours expects the primary colour. The picture
        // taken before this line shows the icon as it was created.
        mic->setLevel(0.3, true);
        QTest::qWait(200);
        place(mic, QStringLiteral("mic on"));
        auto* loader = new QuilCircularWaveLoader(48, theme.colors.primary, &host);
        loader->show();
        place(loader, QStringLiteral("loader"));
        // Finishes painting before the image is saved.
        painter.end();

        // The theme's name is part of the file name, so the two rows do not overwrite each other,
        // while a new run replaces the old pictures. Saving is checked; what the pictures show is
        // left to the eye.
        const QString path =
            QCoreApplication::applicationDirPath()
            + QStringLiteral("/kit-gallery-%1.png").arg(light ? QStringLiteral("light") : QStringLiteral("dark"));
        QVERIFY(picture.save(path));
    }
};

// Supplies main() with an application object and runs the private slots, each *_data slot feeding
// the test of the same name. The moc include below is needed because the Q_OBJECT class is defined
// in a source file.
QTEST_MAIN(TestKit)
#include "tst_kit.moc"
