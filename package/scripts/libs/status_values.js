// The one rule for whether a device status value (a number or a text at a
// device object path) changed, for the driver that hands values over and
// for the data handler that stores them: loosely, so that a number and its
// decimal text are one value, and null is the same as no value.
function sameStatusValue(a, b) {
    return a == b;
}
