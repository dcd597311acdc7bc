// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTest>
#include <QtGlobal>
#include <utility>

// Names the case of a loop a failing check came from, as QCOMPARE reports only its line: when
// the test has failed by the time the trace goes out of scope, the name follows the failure.
class TFailureTrace
{
public:
    explicit TFailureTrace(QString what)
        : FWhat(std::move(what))
    { }
    ~TFailureTrace()
    {
        if (QTest::currentTestFailed())
            qInfo("  (in the case %s)", qPrintable(FWhat));
    }
    TFailureTrace(const TFailureTrace&) = delete;
    TFailureTrace& operator=(const TFailureTrace&) = delete;

private:
    QString FWhat;
};
