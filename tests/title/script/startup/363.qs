# Read into slot 1 in the background by script 362.
start:                           # label 0: a goto from script 362 goes on here
  chainload 364, 1               # slot 1 becomes script 364, at its label 1
sub:                             # label 1: called from script 362
  = var[103] = word[5] & 0xFFFF  # the slot it runs in
count:
  = var[104] += 1
  loop count, 5
  return
