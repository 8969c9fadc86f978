// 4 x 4 matrices as the device's transforms take them: row vectors (a point is a row multiplied
// from the left), element [row][column], single precision, left-handed views.
#pragma once

struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // identity
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

Matrix4 MatrixIdentity();
// a x b: a's transform first, then b's.
Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b);
Matrix4 MatrixTranslation(float x, float y, float z);
// Turns about the z axis by angle radians (x towards y).
Matrix4 MatrixRotationZ(float angle);
// The view from eye towards at with up as the up direction, left-handed. Degenerate input (eye on
// at, up along the view) gives a matrix with zero axes rather than NaNs.
Matrix4 MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
