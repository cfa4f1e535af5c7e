// Outlet groups: their device object paths and the one name every panel gives them.
import { S } from '../data/index.js'

export const OUTLET = (n) => 'UPS.OutletSystem.Outlet[' + n + ']'

// The name the UPS gives a group, else the label of its number (group 1 is the main outlet).
export function outletName (status, n) {
  const name = status[OUTLET(n) + '.Name'] || status[OUTLET(n) + '.iDesignator']
  if (name !== undefined && name !== null && name !== '') return name
  return n === 1 ? S('/Settings/System/OutletGroupMain') : S('/Settings/System/OutletGroup#', n - 1)
}
