import QtQuick

// A layer effect that cuts the item to a rounded rectangle of its size (a clip is square):
//   layer.enabled: true
//   layer.effect: RoundedMask { radius: height / 2 }
ShaderEffect {
    property real radius: 0
    fragmentShader: "qrc:/baylark/kit/roundedMask.frag.qsb"
}
