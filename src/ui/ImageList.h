// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QObject>
#include <vector>

// The toolbar's pictures, 0 Connect, 1 Disconnect and 2 Refresh, as rendered from their SVGs at
// each size from 100 % to 300 % scaling (window/Pictures.h), so they stay sharp when scaled.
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
