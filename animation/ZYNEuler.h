// Euler angles (radians, X applied first, then Y, then Z) to a rotation quaternion (x, y, z, w).
// Pure arithmetic shared by the quaternion animations and the nodes; any thread.
#pragma once

#include <cmath>

// q = qZ * qY * qX, the quaternion of the row-vector matrix RotationX * RotationY * RotationZ.
inline void ZYNEulerToQuaternion(const float* euler, float* q)
{
    const float a = euler[0] * 0.5f, b = euler[1] * 0.5f, c = euler[2] * 0.5f;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    q[0] = cc * cb * sa - sc * sb * ca;
    q[1] = sc * sa * cb + sb * cc * ca;
    q[2] = ca * sc * cb - cc * sa * sb;
    q[3] = sc * sb * sa + cc * cb * ca;
}
