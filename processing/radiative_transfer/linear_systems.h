// Dense linear systems of the flux solver's boundary conditions, solved by Gauss-Jordan
// elimination with partial pivoting. The two routines differ only in the smallest pivot they
// accept, and their results are compared bit for bit downstream, so the order of every
// operation is part of their contract.
#pragma once

// a holds the n x n coefficients row by row (row r, column c at r * n + c) and is overwritten; b
// holds the n right-hand sides and receives the solution. Returns 0 when solved, 1 when a pivot's
// magnitude is below 1e-32 (a and b are left as far as they were transformed). n <= 0 returns 0.
int simeqsolver(double* a, double* b, int n);

// As simeqsolver with the pivot limit 1e-128.
int simq_KEM(double* a, double* b, int n);
