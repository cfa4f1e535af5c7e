// Every change of the user's settings becomes a settings event, so that each
// page shows what another client, the agent itself or an edit of the
// settings file changed.
({
    WATCHER: 'Settings Events',
    CONFIG: ['settings', 'config'],

    isObject: function (value) {
        return value !== null && typeof value == 'object';
    },

    // The entries that differ between two trees, each as [keys, new value]:
    // the leaves of what is new, so that no event is deeper than the events'
    // dump keeps; a removed entry has the value null (the pages then fall
    // back to its default).
    changes: function (before, after, keys, found) {
        keys = keys || [];
        found = found || [];
        var seen = {}, key;
        for (key in after) if (after.hasOwnProperty(key)) seen[key] = true;
        for (key in before) if (before.hasOwnProperty(key)) seen[key] = true;
        for (key in seen) {
            var was = this.isObject(before) ? before[key] : undefined;
            var is = this.isObject(after) ? after[key] : undefined;
            if (this.isObject(is)) this.changes(this.isObject(was) ? was : {}, is, keys.concat([key]), found);
            else if (JSON.stringify(was) !== JSON.stringify(is)) found.push([keys.concat([key]), is === undefined ? null : is]);
        }
        return found;
    },

    // raise(src, data) stores one event: the parent's path as its source and
    // the changed key in its data, so that events of different settings never
    // share an id.
    start: function (raise) {
        var self = this, known = copy(Store.get(this.CONFIG, {}));
        Store.watch(this.WATCHER, this.CONFIG, function (path, value) {
            var now = copy(self.isObject(value) ? value : {});
            var changed = self.changes(known, now);
            known = now;
            for (var i = 0; i < changed.length; i++) {
                var keys = changed[i][0], data = {};
                data[keys[keys.length - 1]] = changed[i][1];
                raise(self.CONFIG.concat(keys.slice(0, -1)), data);
            }
        });
    }
})
