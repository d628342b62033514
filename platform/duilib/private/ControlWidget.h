// The Qt widget of a control: paints it in client coordinates; input goes to the
// window, which finds the control under the mouse itself (private).
#pragma once
#include "UIControl.h"

#include <QWidget>

namespace DuiLib {

class CControlWidget : public QWidget {
public:
    CControlWidget(CControlUI* owner, QWidget* parent);
    void Detach() { m_pOwner = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CControlUI* m_pOwner;
};

} // namespace DuiLib
