// The model of reference 7680, of the Pelloran family.
Device.loadDescriptor({
    name: 'Tavex 7LV / 7680 / Pelloran',
    config: {
        name: function (d) { return d.format('{iProduct} {iModel}'); },
        family: 'Pelloran',
        image: 't7_7680',
        firmwareUpload: '-psize 2000 -delay em:15 -output on/off'
    }
});
