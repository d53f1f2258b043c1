# The start-up script: its thread shows itself as a full-screen fill (display kind 3) whose
# colour fades in, and counts the frames in variable 100.
start:
  = word[33] = 3              # display kind: fill
  = word[47] = 0x3060A0       # the fill's colour
  = word[34] = 0              # its alpha
  = word[0] |= 0x20000000     # shown
frame:
  = var[100] += 1
  = word[34] += word[34] < 255
  yield
  goto frame
