#pragma once
// A test with the station connected to a fresh database of each backend, where
// the waits between attempts and the end of program on a lost connection are
// recorded instead of taken.
#include <functional>
#include <vector>
#include <QStringList>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "tests/database/TestDatabases.h"

namespace testdb {

class ConnectedTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BD::setPause([this](int ms) {
            pauses.push_back(ms);
            if (onPause)
                onPause();
        });
        BD::setFatalHandler([this](const QString& m) { fatal << m; });
        ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    }
    void TearDown() override
    {
        BD::setPause(nullptr);
        BD::setFatalHandler(nullptr);
        DatabaseTest::TearDown();
    }

    std::vector<int> pauses;       // every wait asked for, in ms
    std::function<void()> onPause; // run at each wait
    QStringList fatal;             // the messages the program would have ended with
};

} // namespace testdb
