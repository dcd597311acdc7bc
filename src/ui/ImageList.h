// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QObject>
#include <vector>

// The toolbar's pictures, 0 Connect, 1 Disconnect and 2 Refresh, designed on a 16 x 16 grid and
// painted afresh at each size and pixel ratio asked for, so they stay sharp at any scaling.
class TImageList final : public QObject
{
    Q_OBJECT

public:
    explicit TImageList(QObject* parent);
    QIcon Picture(int index) const;
    int Count() const noexcept { return static_cast<int>(FPictures.size()); }

private:
    std::vector<QIcon> FPictures;
};
