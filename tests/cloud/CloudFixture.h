#pragma once
// The station's cloud side as the cloud tests drive it: a Sync over the real
// HTTP transport and a window stand-in, with a program directory of its own
// and a fixed clock, with or without a fresh database of each backend.
#include <QDateTime>
#include <gtest/gtest.h>
#include "cloud/Sync.h"
#include "database/BD.h"
#include "platform/http/HttpTransport.h"
#include "support/Clock.h"
#include "tests/cloud/NubeSim.h"
#include "tests/database/TestDatabases.h"

namespace nubetest {

// Built first, so that the members after it find an application object.
struct AppPrimero {
    AppPrimero() { aseguraApp(); }
};

struct LadoNube {
    explicit LadoNube(const QDateTime& inicio) : reloj(inicio) {}

    // Points the station at `sim` and opens a session there.
    void sesion(const NubeSim& sim)
    {
        prog.ajuste("URLNUBE", sim.url());
        ASSERT_TRUE(sync.synclogin("900", "X1"));
    }

    AppPrimero app;
    support::FixedClock reloj;
    Programa prog;
    platform::HttpTransport red;
    Ventana ventana;
    cloud::Sync sync{red, &ventana};
};

// The clock is the station's for the length of each test.
class NubeTest : public ::testing::Test, protected LadoNube {
protected:
    explicit NubeTest(const QDateTime& inicio) : LadoNube(inicio) {}
    void SetUp() override { support::setClock(&reloj); }
    void TearDown() override { support::setClock(nullptr); }
};

// Run once per backend; the station is connected to the test's fresh database.
// A fixture that adds to SetUp returns early when this one skipped or failed.
class NubeBDTest : public testdb::DatabaseTest, protected LadoNube {
protected:
    explicit NubeBDTest(const QDateTime& inicio) : LadoNube(inicio) {}
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
        support::setClock(&reloj);
    }
    void TearDown() override
    {
        support::setClock(nullptr);
        DatabaseTest::TearDown();
    }
};

} // namespace nubetest
