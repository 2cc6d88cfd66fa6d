import QtQuick
import Kelvo.Controls

// The busy ring of the action button: 22 by 22, stroke 2, navy, turning.
SvgImage {
    id: ring
    width: 22
    height: 22
    svg: AppSvg.progressRing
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
