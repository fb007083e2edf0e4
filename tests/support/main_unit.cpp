#include <QCoreApplication>
#include <gtest/gtest.h>

// Core tests run with no display: only a core application object exists.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
