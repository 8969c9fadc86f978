/*
 * Builds 4x4 float matrices: products, translations, rotations about z and a left-handed look-at
 * view. Translation sits in row 3, so points are row vectors multiplied on the left (v x M). The
 * builders start from a default Matrix4 and set only some entries, relying on it being the
 * identity that MatrixIdentity returns.
 */
#include "platform/render_device/render_matrix.h"

#include <cmath>

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 Normalize(const Vector3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero-length vector comes back as the zero vector instead of dividing by zero, so eye equal
    // to at, or up parallel to the view direction, gives zero axes.
    if (length == 0.0f) return {};
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

Matrix4 MatrixIdentity() { return {}; }

Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            // Row i of a times column j of b; with row vectors the result applies a first, then b.
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

Matrix4 MatrixTranslation(float x, float y, float z) {
    Matrix4 r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix4 MatrixRotationZ(float angle) {
    // A positive angle turns (1,0) towards (c,s): for pi/2, (1,0) maps to (0,1).
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4 MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 z = Normalize(Sub(at, eye));
    const Vector3 x = Normalize(Cross(up, z));
    // Needs no normalising: z and x are unit length and perpendicular.
    const Vector3 y = Cross(z, x);
    Matrix4 r;
    r.m[0][0] = x.x, r.m[0][1] = y.x, r.m[0][2] = z.x, r.m[0][3] = 0;
    r.m[1][0] = x.y, r.m[1][1] = y.y, r.m[1][2] = z.y, r.m[1][3] = 0;
    r.m[2][0] = x.z, r.m[2][1] = y.z, r.m[2][2] = z.z, r.m[2][3] = 0;
    // Moves the eye to the origin: eye (0,0,-5) looking at the origin gives z = (0,0,1) and
    // m[3][2] = 5.
    r.m[3][0] = -Dot(x, eye), r.m[3][1] = -Dot(y, eye), r.m[3][2] = -Dot(z, eye), r.m[3][3] = 1;
    return r;
}
