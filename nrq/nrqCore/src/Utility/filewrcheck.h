#pragma once

// Write-lock probe over the kernel's lock table (/proc/locks).
// file_wr_check_name: -1 when the path cannot be examined, else as
// file_wr_check_ino for its inode. file_wr_check_ino: 1 when a write lock is
// held on that inode, 0 when not, -2 when there is no lock table.
int file_wr_check_name(const char* path);
int file_wr_check_ino(unsigned long long inode);
