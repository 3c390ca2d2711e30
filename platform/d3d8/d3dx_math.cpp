// The D3DX8 matrix and quaternion helpers the engine uses: row vectors
// (v' = v M), left-handed, single precision.
#include <cmath>
#include <cstring>

#include "platform/d3d8.h"

namespace {

void Identity(D3DXMATRIX* m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

// The product is built in a local and returned by value, so callers can write m = Multiply(m, x).
// With row vectors the left factor acts first: v Multiply(a, b) is (v a) b.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// The offset sits in row 3, which a row vector's w of 1 adds to x, y and z.
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    Identity(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The rotation matrix of a unit quaternion (row-vector convention).
D3DXMATRIX RotationOf(const D3DXQUATERNION& q) {
    D3DXMATRIX m;
    Identity(&m);
    // The terms hold only for a unit quaternion, since nothing here divides by its length. A
    // quarter turn about z, (0, 0, 0.7071, 0.7071), gives m[0][1] = 1 and m[1][0] = -1, so +x
    // turns to +y.
    m.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    m.m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
    m.m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
    m.m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
    m.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    m.m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
    m.m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
    m.m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
    m.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return m;
}

D3DXVECTOR3 Subtract(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Normalise(const D3DXVECTOR3& v) {
    float length = std::sqrt(Dot(v, v));
    // A zero vector stays zero instead of turning into NaNs through 0 / 0.
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

} // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // Equal eye and at make every axis zero; an up parallel to the view direction makes xAxis and
    // yAxis zero.
    D3DXVECTOR3 zAxis = Normalise(Subtract(*at, *eye));
    D3DXVECTOR3 xAxis = Normalise(Cross(*up, zAxis));
    // Needs no normalising: zAxis and xAxis are perpendicular and of unit length.
    D3DXVECTOR3 yAxis = Cross(zAxis, xAxis);
    Identity(out);
    // The axes fill columns, not rows: this transpose is the inverse of the camera's rotation.
    out->m[0][0] = xAxis.x;
    out->m[1][0] = xAxis.y;
    out->m[2][0] = xAxis.z;
    out->m[0][1] = yAxis.x;
    out->m[1][1] = yAxis.y;
    out->m[2][1] = yAxis.z;
    out->m[0][2] = zAxis.x;
    out->m[1][2] = zAxis.y;
    out->m[2][2] = zAxis.z;
    // Moves the eye to the origin. With eye (0, 0, -5) looking at the origin and up +y, zAxis is
    // (0, 0, 1) and m[3][2] is 5, so the eye's z becomes -5 + 5 = 0.
    out->m[3][0] = -Dot(xAxis, *eye);
    out->m[3][1] = -Dot(yAxis, *eye);
    out->m[3][2] = -Dot(zAxis, *eye);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float width, float height, float zNear,
                                    float zFar) {
    std::memset(out, 0, sizeof *out);
    // width and height are measured at the near plane; they must not be zero, nor may zNear equal
    // zFar, as all are divisors.
    out->m[0][0] = 2.0f * zNear / width;
    out->m[1][1] = 2.0f * zNear / height;
    out->m[2][2] = zFar / (zFar - zNear);
    // Copies view z into w, so the later divide by w maps zNear to 0 and zFar to 1. With 1 and 2,
    // m[2][2] is 2 and m[3][2] is -2: z = 2 gives (4 - 2) / 2 = 1.
    out->m[2][3] = 1.0f;
    out->m[3][2] = zNear * zFar / (zNear - zFar);
    return out;
}

// Roll about z first, then pitch about x, then yaw about y.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
    // Half angles yield a unit quaternion, as RotationOf requires. A yaw of 90 degrees alone gives
    // (0, 0.7071, 0, 0.7071), which turns +z to +x.
    float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    out->x = cy * sp * cr + sy * cp * sr;
    out->y = sy * cp * cr - cy * sp * sr;
    out->z = cy * cp * sr - sy * sp * cr;
    out->w = cy * cp * cr + sy * sp * sr;
    return out;
}

// M = Tsc^-1 Rsr^-1 S Rsr Tsc Trc^-1 R Trc T.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCentre,
                                     const D3DXQUATERNION* scalingRotation,
                                     const D3DXVECTOR3* scaling, const D3DXVECTOR3* rotationCentre,
                                     const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
    D3DXMATRIX m;
    Identity(&m);
    // A null scaling skips its centre and rotation too; each null part counts as identity.
    if (scaling) {
        D3DXVECTOR3 sc = scalingCentre ? *scalingCentre : D3DXVECTOR3{0.0f, 0.0f, 0.0f};
        D3DXMATRIX s;
        Identity(&s);
        s.m[0][0] = scaling->x;
        s.m[1][1] = scaling->y;
        s.m[2][2] = scaling->z;
        m = Translation(-sc.x, -sc.y, -sc.z);
        if (scalingRotation) {
            // Negating x, y and z inverts the rotation only for a unit quaternion.
            D3DXQUATERNION inverse = {-scalingRotation->x, -scalingRotation->y, -scalingRotation->z,
                                      scalingRotation->w};
            m = Multiply(m, RotationOf(inverse));
            m = Multiply(m, s);
            m = Multiply(m, RotationOf(*scalingRotation));
        } else {
            m = Multiply(m, s);
        }
        m = Multiply(m, Translation(sc.x, sc.y, sc.z));
    }
    if (rotation) {
        D3DXVECTOR3 rc = rotationCentre ? *rotationCentre : D3DXVECTOR3{0.0f, 0.0f, 0.0f};
        // The centre is moved to the origin and back, so it stays fixed. About (1, 0, 0), a
        // quarter turn in z takes (2, 0, 0) through (1, 0, 0) and (0, 1, 0) to (1, 1, 0).
        m = Multiply(m, Translation(-rc.x, -rc.y, -rc.z));
        m = Multiply(m, RotationOf(*rotation));
        m = Multiply(m, Translation(rc.x, rc.y, rc.z));
    }
    // Comes last, so the offset is neither scaled nor rotated.
    if (translation) m = Multiply(m, Translation(translation->x, translation->y, translation->z));
    *out = m;
    return out;
}
