// GoogleTest with a QApplication for the widget tests; offscreen unless told otherwise, and
// with the fonts the program sets up at start.
#include "ui/WindowFonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RegisterFontSubstitutes();
    return RUN_ALL_TESTS();
}
