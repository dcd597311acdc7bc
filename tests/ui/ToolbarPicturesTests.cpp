// SPDX-License-Identifier: MIT
// The toolbar's pictures on a screen scaled to 200 % (QT_SCALE_FACTOR=2, set by CMake): the
// buttons of the real window get pictures drawn for the screen's pixels, not 16 x 16 stretched,
// and those pictures are the ones rendered from the SVGs.
#include "ui/ErrorBox.h"
#include "ui/UnitFormMain.h"
#include "window/FormMainRules.h"
#include "window/Pictures.h"

#include <QAction>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Pixels that the outline's anti-aliasing only partly covers. Drawn for the pixels, they grow
// with the outline's length; stretched from a smaller picture, with its area.
int SoftEdgePixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            count += alpha > 0 && alpha < 255;
        }
    return count;
}

} // namespace

class TToolbarPicturesTest final : public QObject
{
    Q_OBJECT

private slots:
    void picturesAreDrawnForTheScreensPixels()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QStringList errorBoxes;
        TErrorBox::SetHandler([&](const QString&, const QString& text) { errorBoxes << text; });
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        for (QToolButton* button : { form.ToolButtonConnect, form.ToolButton3 }) {
            const QString name = button->objectName();
            const qreal ratio = button->devicePixelRatioF();
            QCOMPARE(ratio, 2.0);
            const QSize size = button->iconSize();
            const QIcon icon = button->defaultAction()->icon();
            const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;

            // What the style asks for when it paints the button.
            const QPixmap shown = icon.pixmap(size, ratio, mode);
            QCOMPARE(shown.size(), size * ratio);
            QCOMPARE(shown.deviceIndependentSize(), QSizeF(size));

            const QPixmap plain = icon.pixmap(size, 1.0);
            const QPixmap scaled = icon.pixmap(size, ratio);
            const QPixmap stretched
                = plain.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const int plainEdge = SoftEdgePixels(plain);
            QVERIFY2(plainEdge > 0, qPrintable(name));
            QVERIFY2(SoftEdgePixels(scaled) < 3 * plainEdge,
                qPrintable(QStringLiteral("%1: %2 soft pixels at 200 %, %3 at 100 %")
                               .arg(name)
                               .arg(SoftEdgePixels(scaled))
                               .arg(plainEdge)));
            // The measure tells the two apart: the stretched copy's edge grows with its area.
            QVERIFY2(SoftEdgePixels(stretched) >= 3 * plainEdge, qPrintable(name));
        }
        TErrorBox::SetHandler({});
        QCOMPARE(errorBoxes, QStringList());
    }

    // Each command's picture, on its action, is its rendering pixel for pixel at the sizes a
    // screen at 100 %, 150 % and 200 % asks for: the face draws nothing of its own.
    void picturesAreTheRenderedPixels()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QStringList errorBoxes;
        TErrorBox::SetHandler([&](const QString&, const QString& text) { errorBoxes << text; });
        std::vector<std::pair<std::string, int>> named;
        TFormMain form(nullptr, [&](TFormMainRules& rules) {
            for (const TCommand& command : rules.Commands())
                if (command.Picture >= 0)
                    named.emplace_back(command.Name, command.Picture);
        });
        QCOMPARE(named.size(), Pictures::Toolbar.size());
        for (const auto& [name, picture] : named) {
            const auto* action = form.findChild<QAction*>(QString::fromStdString("Action" + name));
            QVERIFY2(action, name.c_str());
            for (const qreal ratio : { 1.0, 1.5, 2.0 }) {
                const int pixels = qRound(16 * ratio);
                const Pictures::TImage rendered = Pictures::ToolbarPicture(picture, pixels);
                QCOMPARE(rendered.Width, pixels);
                const QImage expected = QImage(reinterpret_cast<const uchar*>(rendered.Pixels),
                    rendered.Width, rendered.Height, rendered.Width * 4, QImage::Format_ARGB32)
                                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                const QImage shown = action->icon()
                                         .pixmap(QSize(16, 16), ratio)
                                         .toImage()
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(shown == expected,
                    qPrintable(QStringLiteral("%1 at %2 px").arg(name.c_str()).arg(pixels)));
            }
        }
        TErrorBox::SetHandler({});
        QCOMPARE(errorBoxes, QStringList());
    }
};

QTEST_MAIN(TToolbarPicturesTest)
#include "ToolbarPicturesTests.moc"
