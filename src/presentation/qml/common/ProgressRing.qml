import QtQuick
import Kelvo.Controls

// The busy ring: 22 by 22, stroke 2, navy, turning. Larger places scale it and may recolour it.
SvgImage {
    id: ring

    property color color: AppTheme.navy

    objectName: "progressRing"
    width: 22
    height: 22
    svg: AppSvg.progressRingOf(ring.color)
    smooth: true
    antialiasing: true

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: ring.visible
    }
}
