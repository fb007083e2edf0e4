#pragma once
// Showing a message moves the process into the window's working root, a temporary folder that
// goes with its test: every test starts again from the folder the run started in.
#include <QDir>
#include <gtest/gtest.h>

namespace vostrel::test {

class RestoreCurrentFolder : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &) override { QDir::setCurrent(m_start); }

private:
    const QString m_start = QDir::currentPath();
};

} // namespace vostrel::test
