#include "display/ProfilVue.h"

#include "CurrentFolder.h"

#include <QApplication>
#include <gtest/gtest.h>

// The HTML view needs shared GL contexts set before the application object exists.
int main(int argc, char **argv)
{
    // The X display when there is one (Xvfb in scripts/test.sh), else offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vostrel::enregistrerSchemaVue();
    QApplication app(argc, argv);
    vostrel::choisirRenduVue();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vostrel::test::RestoreCurrentFolder);
    return RUN_ALL_TESTS();
}
